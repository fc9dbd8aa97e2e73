// `quillmark cat --follow`: writes a recording's joined bytes as they are
// recorded, across segment changes, until the recording ends.
#pragma once

#include <cstdio>
#include <string>

#include "core/FollowedRecording.h"
#include "tools/Recording.h"
#include "tools/ToolOptions.h"

namespace qm::tool {

// While it lives, SIGUSR1 (on POSIX) ends the recording: what is recorded
// then is all there is. One at a time.
class EndOnSignal {
public:
    explicit EndOnSignal(FollowedRecording& recording);
    ~EndOnSignal();
    EndOnSignal(const EndOnSignal&) = delete;
    EndOnSignal& operator=(const EndOnSignal&) = delete;
};

// One warning line to warnings (none when null) for each entry the
// recording skipped since the last look.
void WarnLaterSkips(FollowedRecording& follow, std::FILE* warnings);

enum class FollowStart { Ready, CannotLoad, CannotFollow, Incomplete };

// Loads name's entries there are now into recording (warning of what it
// skips, as cat does), for follow to take over. Ready, or what kept it from
// being followed, said on err; under --strict a skipped entry is Incomplete
// (refused says what was not done: "nothing written").
FollowStart LoadToFollow(const std::string& name, const ToolOptions& options, const char* refused, std::FILE* err,
                         Recording& recording, FollowedRecording& follow);
// Has follow take over the segments that load opened: the load is one
// round trip per segment, and it is the only one. What still asks the load's
// segment files (the check of the output) comes before: the load's joiner
// reads none of them after. Ready, or CannotLoad said on err.
FollowStart TakeOverLoad(const std::string& name, std::FILE* err, Recording& recording, FollowedRecording& follow);

// Writes the recording to options.output as it grows and returns once it
// has ended: idle for options.idleSeconds, or (on POSIX) SIGUSR1 received,
// which takes what is there and ends. The exit code, as for cat; 2 for a
// recording whose kind cannot be followed (AVI), with why: the usage code.
int RunCatFollow(const std::string& name, const ToolOptions& options, std::FILE* err);

}  // namespace qm::tool
