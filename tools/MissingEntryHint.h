// A missing entry whose file is there under another spelling: a list written
// on Windows names "D:\Capture\take1.avi" or "TAKE1.AVI", and on a system
// that tells letter case apart the file beside the list is "take1.avi".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "joiners/LoadReport.h"

namespace qm::tool {

// The folders the hints of one load looked in, each listed once: a list of
// many missing entries (a recording renamed into other letter case) has its
// folder read once for all of their messages, not once for each.
class FolderListings {
public:
    // A folder of more names than this is not searched further: a hint is
    // not worth a long wait.
    static constexpr size_t kMostNamesLooked = 100000;

    // The first names of folder ("" for the current one), up to
    // kMostNamesLooked, in the order the system lists them; none when it
    // cannot be listed.
    const std::vector<std::string>& NamesIn(const std::string& folder);
    // Forgets every listing, for the next load.
    void Clear() { listed.clear(); }

private:
    std::map<std::string, std::vector<std::string>> listed;
};

// For a missing entry of report, where a file of its base name (in any
// letter case) stands in the list's folder: "; 'take1.avi' stands beside
// the list ..." saying how to name it. "" otherwise, and always on Windows,
// whose names are neither case-sensitive nor written with other separators.
// The folder is listed through folders.
std::string MissingEntryHint(const LoadReport& report, const SegmentEntryReport& entry, FolderListings& folders);

}  // namespace qm::tool
