// How the tool words a system error code: on Linux the error's name and the
// system's words for it ("ENOENT (No such file or directory)"), as other
// tools there print them; on Windows the code as the system numbers it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PlatformTypes.h"
#include "joiners/LoadReport.h"

namespace qm::tool {

// An errno (or on Windows a system error code) in words.
std::string SystemErrorText(uint32_t code);

// The system's own name for an error code ("ENOENT"; empty where the system
// names none, as on Windows) and its words for it.
struct SystemErrorNames {
    std::string name;
    std::string words;
};
SystemErrorNames SystemErrorOf(uint32_t code);

// What ends a message about a failed load: on Windows the result code; on
// Linux the system error behind it where there is one, else nothing (the
// words before it say the cause). Either starts with ": " when not empty.
std::string FailureCodeText(HRESULT hr, const FileError& error);

// An entry's reason, with the system error where one is known.
std::string EntryWhyText(const SegmentEntryReport& entry);

}  // namespace qm::tool
