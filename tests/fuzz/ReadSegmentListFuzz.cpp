// A list file's bytes and its name against ReadSegmentList: no crash, the
// documented results only, and entries that are the list file's folder
// followed by at most one line's worth of text each.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "source/PathParts.h"
#include "source/ReadSegmentList.h"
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
    const HRESULT hr = ReadSegmentList(name, &list);
    std::filesystem::remove(onDisk, ec);  // every input has a name of its own
    fuzz::Expect(hr == S_OK || hr == E_INVALIDARG || hr == E_OUTOFMEMORY, "an undocumented result");
    if (FAILED(hr)) {
        fuzz::Expect(list.empty(), "a failed read left entries");
        return 0;
    }
    if (!IsSegmentListName(name)) {
        fuzz::Expect(list.size() == 1 && list[0] == name, "a media file is its own list");
        return 0;
    }
    fuzz::Expect(bytes.size() >= 4 && (std::memcmp(bytes.data(), "DZDV", 4) == 0 ||
                                       std::memcmp(bytes.data(), "DZMP", 4) == 0),
                 "a list without the magic was read");
    fuzz::Expect(!list.empty() && list.size() <= 1000, "entry count out of range");
    const PathParts parts = PathParts::Split(name);
    const std::string prefix = parts.drive + parts.folder;
    size_t textTotal = 0;
    for (const std::string& entry : list) {
        fuzz::Expect(entry.compare(0, prefix.size(), prefix) == 0, "an entry outside the list's folder");
        fuzz::Expect(entry.size() <= 259, "an entry longer than the line buffer holds");
        const std::string text = entry.substr(prefix.size());
        fuzz::Expect(text.find(';') == std::string::npos, "an entry kept its comment");
        fuzz::Expect(text.find('\0') == std::string::npos, "an entry holds a NUL");
        const size_t lf = text.find('\n');
        fuzz::Expect(lf == std::string::npos || lf == text.size() - 1, "an entry runs over a line break");
        textTotal += text.size();
    }
    fuzz::Expect(textTotal <= bytes.size(), "entries hold more text than the file");
    return 0;
}
