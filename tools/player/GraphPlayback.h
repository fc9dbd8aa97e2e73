// Plays one file through the platform's filter graph: the source filter is
// the one registered for the file's extension (AddSourceForFile), the
// graph's own connection logic finds the parser and decoder up to a sample
// grabber that takes RGB24 video, and the graph runs without a clock, as
// fast as it can, to the end.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>
#include <vector>

#include "tools/player/ExtensionSource.h"
#include "tools/player/FrameGrabber.h"

namespace qm::player {

// One entry of the list as the source filter took it.
struct SegmentRow {
    std::wstring path;
    bool accepted = false;
    std::wstring reason;      // in words: "accepted", "missing", ...
    LONGLONG usedBytes = -1;  // what it brings into the virtual file
    LONGLONG fileSize = -1;   // its own size on disk
};

struct PlaybackReport {
    SourceChoice sourceChoice;
    std::wstring sourceName;  // the source filter's name in the graph
    std::wstring filters;     // every filter of the connected graph, by name
    bool sourceIsQuillmark = false;
    // Ours only: the served recording's entries, or after a failed load the
    // entries of that attempt, and why it failed in words.
    std::vector<SegmentRow> segments;
    std::wstring loadFailure;
    LONGLONG recordingDuration = -1;                // as the filter read it from the stream; -1 unknown
    ULONG recordingWidth = 0, recordingHeight = 0;  // the pictures' size the stream states; 0 unknown
    GUID subtype{};                                 // of the source pin's connection
    LONGLONG virtualBytes = 0;                      // IAsyncReader::Length of the source pin
    REFERENCE_TIME duration = 0;                    // IMediaSeeking::GetDuration of the graph
    int width = 0;
    int height = 0;
    double seconds = 0;   // wall time from Run to the end
    long completion = 0;  // the event code that ended the run
};

class GraphPlayback {
public:
    explicit GraphPlayback(FrameGrabber* frames) : grabber(frames) {}

    // seekTo < 0: from the start; otherwise SetPositions to that time first.
    // The failing step is named in *step.
    HRESULT Play(const std::wstring& file, REFERENCE_TIME seekTo, DWORD timeoutMs, PlaybackReport* report,
                 std::string* step);

private:
    FrameGrabber* grabber;
};

}  // namespace qm::player
