/*
 * Finds the files numbered like a given one by cutting its name around a run of digits and
 * scanning the folder for the same text on both sides. NumberIn makes the cut; FindSeries derives
 * a prefix and a suffix from it and tests the folder's entries against both. Matches are added in
 * directory iteration order, which the standard leaves unspecified, so a caller that needs numeric
 * order has to sort them.
 */
#include "tools/SeriesFiles.h"

#include <filesystem>
#include <system_error>

#include "tools/Utf8Text.h"

namespace qm::tool {

namespace fs = std::filesystem;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the number is in a name: [begin, end), or begin == end when none.
void NumberIn(const std::string& name, size_t* begin, size_t* end) {
    // In "clip.001.avi" the last dot is at 8, so the scan back gives [5, 8). A leading dot starts
    // no extension: ".001" is searched whole.
    const size_t dot = name.find_last_of('.');
    size_t limit = dot == std::string::npos || dot == 0 ? name.size() : dot;
    size_t e = limit;
    while (e > 0 && !IsDigit(name[e - 1])) --e;
    if (e == 0 && limit != name.size()) {
        // No digit before the extension: look in the whole name.
        limit = name.size();
        e = limit;
        while (e > 0 && !IsDigit(name[e - 1])) --e;
    }
    size_t b = e;
    while (b > 0 && IsDigit(name[b - 1])) --b;
    *begin = b;
    *end = e;
}

}  // namespace

bool FindSeries(const std::string& file, std::vector<SeriesFile>* files, std::string* why) {
    files->clear();
    const fs::path path = fs::u8path(file);
    const std::string name = path.filename().u8string();
    size_t begin = 0, end = 0;
    NumberIn(name, &begin, &end);
    if (begin == end) {
        *why = "'" + name + "' holds no running number";
        return false;
    }
    const std::string prefix = name.substr(0, begin), suffix = name.substr(end);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code error;
    fs::directory_iterator it(folder, error), last;
    if (error) {
        *why = "its folder '" + folder.u8string() + "' cannot be listed: " + error.message();
        return false;
    }
    for (; it != last; it.increment(error)) {
        if (error) {
            *why = "its folder '" + folder.u8string() + "' cannot be listed: " + error.message();
            return false;
        }
        std::error_code typeError;
        // An entry whose type cannot be read counts as not regular and is passed over, without
        // failing the scan.
        if (!it->is_regular_file(typeError)) continue;
        const std::string other = it->path().filename().u8string();
        // Strictly longer leaves room for at least one digit, and keeps prefix and suffix from
        // overlapping in the checks below.
        if (other.size() <= prefix.size() + suffix.size()) continue;
        if (other.compare(0, prefix.size(), prefix) != 0) continue;
        // Only the suffix ignores case: "clip.001.avi" finds "clip.002.AVI" but not
        // "Clip.002.avi".
        if (!SameIgnoringCase(other.substr(other.size() - suffix.size()), suffix)) continue;
        bool digits = true;
        for (size_t k = prefix.size(); k < other.size() - suffix.size(); ++k) digits = digits && IsDigit(other[k]);
        if (!digits) continue;
        files->push_back({path.has_parent_path() ? (folder / fs::u8path(other)).u8string() : other,
                          other.substr(prefix.size(), other.size() - suffix.size() - prefix.size())});
    }
    return true;
}

}  // namespace qm::tool
