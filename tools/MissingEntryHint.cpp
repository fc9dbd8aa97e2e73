/*
 * Explains a missing entry by looking in the list's folder for a file whose name matches the
 * entry's last part without regard to letter case, and words the suggestion as a tail for a longer
 * message. The folder and the written name come from the load report, and the folder's names come
 * through the caller's FolderListings, which keeps them from call to call until it is cleared. On
 * Windows the result is empty and no folder is read.
 */
#include "tools/MissingEntryHint.h"

#include <filesystem>
#include <system_error>

#include "core/PathParts.h"
#include "tools/Utf8Text.h"

namespace qm::tool {

const std::vector<std::string>& FolderListings::NamesIn(const std::string& folder) {
    const auto known = listed.find(folder);
    if (known != listed.end()) return known->second;
    // The empty list is stored before the folder is read, so a folder that cannot be listed is
    // remembered as having no names and is not tried again.
    std::vector<std::string>& names = listed[folder];
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::u8path(folder.empty() ? "." : folder), error);
    for (; !error && it != std::filesystem::directory_iterator() && names.size() < kMostNamesLooked;
         it.increment(error))
        names.push_back(it->path().filename().u8string());
    return names;
}

std::string MissingEntryHint(const LoadReport& report, const SegmentEntryReport& entry, FolderListings& folders) {
#ifdef _WIN32
    (void)report;
    (void)entry;
    (void)folders;
    return "";
#else
    if (entry.reason != EntryReason::Missing) return "";
    const PathParts list = PathParts::Split(report.isList ? report.listName : entry.path);
    const std::string prefix = list.drive + list.folder;
    // What the list wrote, and its last part as either system separates it.
    const std::string written = report.isList && entry.path.compare(0, prefix.size(), prefix) == 0
                                    ? entry.path.substr(prefix.size())
                                    : entry.path;
    const size_t cut = written.find_last_of("/\\");
    const std::string base = cut == std::string::npos ? written : written.substr(cut + 1);
    // A name that ends in a separator has no last part to look for.
    if (base.empty()) return "";
    for (const std::string& name : folders.NamesIn(prefix)) {
        // A name equal to what was written is passed over: suggesting it would repeat the spelling
        // that was just reported missing.
        if (name == written || !SameIgnoringCase(name, base)) continue;
        const std::string beside = report.isList ? "beside the list" : "in that folder";
        const std::string shown = "'" + ShownPath(name) + "'";
        if (cut != std::string::npos && written.find('\\') != std::string::npos)
            return "; " + shown + " stands " + beside + ": the entry is a path written on Windows, name the file " +
                   shown + " instead";
        // An equal name gets this far only when the entry had a folder part written with '/', as
        // in old/take1.avi with take1.avi beside the list.
        if (name == base) return "; " + shown + " stands " + beside + ": name it " + shown + " if it is the file meant";
        return "; " + shown + " stands " + beside + ", in other letter case (names here tell case apart): name it " +
               shown + " if it is the file meant";
    }
    return "";
#endif
}

}  // namespace qm::tool
