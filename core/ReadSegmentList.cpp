#include "core/ReadSegmentList.h"

#include <cstring>
#include <new>

#include "platform/BufferedFile.h"
#include "core/PathParts.h"
#ifdef _WIN32
#include "platform/WidePath.h"
#endif

namespace qm {

namespace {

constexpr size_t kMaxPathLines = 1000;
// Entries past the 1000th are reported one by one up to this many more, and
// only counted after that: a hostile list of millions stays cheap.
constexpr size_t kMaxReportedPastLimit = 1000;
// A line is read whole whatever its length, but no path is longer than
// this on any platform (32767 wide characters on Windows): the rest of a
// longer one is read past, and the entry's open then says it is too long.
constexpr size_t kLineKept = 128 * 1024;

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8MarkLength = 3;

bool IsListExtension(std::string extension) {
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return extension == ".MZL" || extension == ".DZL";
}

bool HasMagic(const std::string& line, size_t at) {
    return line.size() >= at + 4 && (line.compare(at, 4, "DZDV") == 0 || line.compare(at, 4, "DZMP") == 0);
}

// Absolute entries are used as they stand: a drive letter or a share on
// Windows, a leading slash elsewhere. Everything else is under the list's folder.
bool IsAbsoluteEntry(const std::string& text) {
#ifdef _WIN32
    const bool letter = text.size() >= 2 && text[1] == ':' &&
                        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    const bool share = text.size() >= 2 && (text[0] == '\\' || text[0] == '/') && (text[1] == '\\' || text[1] == '/');
    return letter || share;
#else
    return !text.empty() && text[0] == '/';
#endif
}

// The entry's text in the core's UTF-8. On Windows a list without a byte
// order mark is in the process's code page; a name that is not valid there
// keeps a byte that is never UTF-8 in front, so that no open can reach a
// file by a mangled form of it and the open reports it as a bad name.
std::string EntryText(const std::string& raw, bool utf8) {
#ifdef _WIN32
    if (!utf8) {
        std::string text;
        if (Utf8OfAnsi(raw, &text)) return text;
        return "\xFF" + raw;
    }
#else
    (void)utf8;
#endif
    return raw;
}

HRESULT Fail(LoadReport* report, ListProblem problem, const FileError& error = FileError{}) {
    if (report) {
        report->listProblem = problem;
        report->listError = error;
    }
    return E_INVALIDARG;
}

HRESULT ReadListFile(const std::string& name, const std::string& prefix, SegmentList* list, LoadReport* report) {
    BufferedFile file;
    if (!file.Open(name)) return Fail(report, ListProblem::CannotOpen, file.Error());
    if (report) report->listFile = file.Key();

    std::string line;
    const bool gotFirst = file.ReadLine(&line, kLineKept);
    if (file.Failed()) return Fail(report, ListProblem::ReadFailed, file.Error());
    bool utf8 = false;
    if (!gotFirst || !ListHeaderHasMagic(line, &utf8)) return Fail(report, ListProblem::NoMagic);

    size_t lineCount = 0;
    while (file.ReadLine(&line, 0)) ++lineCount;
    if (file.Failed()) return Fail(report, ListProblem::ReadFailed, file.Error());
    if (lineCount == 0) return Fail(report, ListProblem::NoEntries);

    // Path lines start after the header line's break, whatever follows the
    // magic on it ("DZMP v2", a comment, LF alone): the counting reused the
    // file, so the header line is read past again.
    if (!file.SeekTo(0) || !file.ReadLine(&line, 0)) return Fail(report, ListProblem::ReadFailed, file.Error());

    size_t pastLimit = 0;
    for (size_t i = 0; i < lineCount; ++i) {
        if (!file.ReadLine(&line, kLineKept)) break;
        // An empty line names no file: an editor's blank line at the end
        // is no entry, and counts against no limit.
        if (IsEmptyListLine(line)) continue;
        bool noSemicolon = false;
        const std::string path = ListLinePath(line, prefix, utf8, &noSemicolon);
        if (list->size() < kMaxPathLines) {
            list->push_back(path);
            if (report) {
                report->entries.emplace_back();
                report->entries.back().path = path;
                report->entries.back().noSemicolon = noSemicolon;
            }
            continue;
        }
        ++pastLimit;
        if (report && pastLimit <= kMaxReportedPastLimit) {
            SegmentEntryReport entry;
            entry.path = path;
            entry.reason = EntryReason::BeyondLimit;
            report->entries.push_back(entry);
        }
    }
    if (file.Failed()) {
        list->clear();
        return Fail(report, ListProblem::ReadFailed, file.Error());
    }
    if (report) {
        report->truncated = pastLimit > 0;
        report->entriesPastLimit = static_cast<int64_t>(pastLimit);
    }
    if (list->empty()) return Fail(report, ListProblem::NoEntries);
    return S_OK;
}

}  // namespace

bool IsEmptyListLine(const std::string& line) { return line.find_first_not_of("\r\n") == std::string::npos; }

bool ListHeaderHasMagic(const std::string& line, bool* utf8) {
    const bool marked = line.compare(0, kUtf8MarkLength, kUtf8Mark) == 0;
    if (utf8) *utf8 = marked;
    return HasMagic(line, marked ? kUtf8MarkLength : 0);
}

std::string ListLinePath(const std::string& line, const std::string& prefix, bool utf8, bool* noSemicolon) {
    // The text stops at a NUL, and a ';' starts the comment; only the
    // text read counts, so a ";" in the folder is part of the path.
    size_t length = std::strlen(line.c_str());
    const void* semicolon = std::memchr(line.data(), ';', length);
    if (semicolon) length = static_cast<size_t>(static_cast<const char*>(semicolon) - line.data());
    if (noSemicolon) *noSemicolon = semicolon == nullptr;
    const std::string text = EntryText(line.substr(0, length), utf8);
    return IsAbsoluteEntry(text) ? text : prefix + text;
}

bool IsSegmentListName(const std::string& name) { return IsListExtension(PathParts::Split(name).extension); }

HRESULT ReadSegmentList(const std::string& name, SegmentList* list, LoadReport* report) {
    if (list == nullptr) return E_POINTER;
    list->clear();
    try {
        if (report) {
            *report = LoadReport{};
            report->listName = name;
        }
        const PathParts parts = PathParts::Split(name);
        if (!IsListExtension(parts.extension)) {
            list->push_back(name);
            if (report) {
                report->result = S_OK;
                report->entries.emplace_back();
                report->entries.back().path = name;
            }
            return S_OK;
        }
        if (report) report->isList = true;
        const HRESULT hr = ReadListFile(name, parts.drive + parts.folder, list, report);
        if (FAILED(hr)) {
            list->clear();
            if (report) report->entries.clear();
        }
        if (report) report->result = hr;
        return hr;
    } catch (const std::bad_alloc&) {
        list->clear();
        if (report) report->entries.clear();
        return E_OUTOFMEMORY;
    }
}

}  // namespace qm
