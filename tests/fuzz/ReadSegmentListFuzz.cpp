// A list file's bytes and its name against ReadSegmentList: no crash, the
// documented results only, and entries that are the list file's lines,
// whole whatever their length, each under the list file's folder unless it
// is absolute; the report names the same entries.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/PathParts.h"
#include "core/ReadSegmentList.h"
#include "tests/fuzz/FuzzInput.h"

using namespace qm;

namespace {

// Folders the name may lead through: one with a ";" in it, and one so long
// that the folder prefix nearly fills the 260-byte line buffer.
const std::string& Folder(int which) {
    static const std::string folders[] = {
        "",
        "sub;dir/",
        std::string(180 - std::min<size_t>(fuzz::ScratchFolder().size(), 170), 'd') + "/",
    };
    static bool made = false;
    if (!made) {
        for (const auto& f : folders)
            if (!f.empty()) std::filesystem::create_directories(fuzz::ScratchFolder() + f);
        std::filesystem::current_path(fuzz::ScratchFolder());
        made = true;
    }
    return folders[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string& folder = Folder(in.ConsumeIntegralInRange<int>(0, 2));
    const bool backslashes = in.ConsumeBool();
    std::string fileName = in.ConsumeRandomLengthString(24);
    std::string clean;
    for (char c : fileName)
        if (c != '/' && c != '\\' && c != '\0') clean += c;
    static const char* const extensions[] = {".dzl", ".DzL", ".mzl", ".MZL", ".dzl.avi", "", ".avi"};
    clean += extensions[in.ConsumeIntegralInRange<int>(0, 6)];
    const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();

    // A name without a folder is taken from the current folder, which is the
    // scratch folder; a drive letter may stand in front of it.
    const int form = in.ConsumeIntegralInRange<int>(0, 3);
    if (form == 1) clean = "c:" + clean;
    const std::string onDisk = fuzz::ScratchFolder() + (form == 0 ? folder : "") + clean;
    std::error_code ec;
    std::filesystem::remove(onDisk, ec);
    if (!clean.empty() && clean.size() < 200) {
        if (FILE* f = std::fopen(onDisk.c_str(), "wb")) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    std::string name = form == 0 ? onDisk : clean;
    if (backslashes)
        for (char& c : name)
            if (c == '/') c = '\\';

    SegmentList list = {"left over"};
    LoadReport report;
    const HRESULT hr = ReadSegmentList(name, &list, &report);
    std::filesystem::remove(onDisk, ec);  // every input has a name of its own
    fuzz::Expect(hr == S_OK || hr == E_INVALIDARG || hr == E_OUTOFMEMORY, "an undocumented result");
    fuzz::Expect(report.result == hr || hr == E_OUTOFMEMORY, "the report's result differs");
    if (FAILED(hr)) {
        fuzz::Expect(list.empty(), "a failed read left entries");
        fuzz::Expect(report.entries.empty(), "a failed read left report rows");
        fuzz::Expect(!report.isList || report.listProblem != ListProblem::None, "a failed list names no problem");
        return 0;
    }
    fuzz::Expect(report.entries.size() >= list.size(), "fewer report rows than entries");
    for (size_t i = 0; i < list.size(); ++i) fuzz::Expect(report.entries[i].path == list[i], "a row's path differs");
    if (!IsSegmentListName(name)) {
        fuzz::Expect(list.size() == 1 && list[0] == name, "a media file is its own list");
        return 0;
    }
    const size_t mark = bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    fuzz::Expect(bytes.size() >= mark + 4 && (std::memcmp(bytes.data() + mark, "DZDV", 4) == 0 ||
                                              std::memcmp(bytes.data() + mark, "DZMP", 4) == 0),
                 "a list without the magic was read");
    fuzz::Expect(!list.empty() && list.size() <= 1000, "entry count out of range");

    // The lines as they lie in the file: counted and read from the byte after
    // the header line's LF.
    const std::string text(bytes.begin(), bytes.end());
    size_t lines = 0;
    for (size_t at = text.find('\n', mark); at != std::string::npos && at + 1 < text.size();
         at = text.find('\n', at + 1))
        ++lines;
    size_t at = text.find('\n', mark) + 1;  // a list without one was refused above
    SegmentList expected;
    const PathParts parts = PathParts::Split(name);
    const std::string prefix = parts.drive + parts.folder;
    for (size_t i = 0; i < lines && at < text.size() && expected.size() < 1000; ++i) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, std::min<size_t>(end - at, 128 * 1024));
        at = end;
        if (line.find_first_not_of("\r\n") == std::string::npos) continue;  // an empty line names no file
        line = line.substr(0, std::min(line.find('\0'), line.find(';')));
        expected.push_back(!line.empty() && line[0] == '/' ? line : prefix + line);
    }
    fuzz::Expect(expected == list, "the entries are not the file's lines");
    return 0;
}
