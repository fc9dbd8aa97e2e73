#include "platform/FolderListing.h"

#include <map>
#include <utility>

#include "platform/PlatformTypes.h"
#include "platform/WidePath.h"

namespace qm {

namespace {

// Names as the file system compares them: without regard to case.
std::wstring Folded(std::wstring name) {
    if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    return name;
}

// The regular files one enumeration of a folder shows, by folded name, with
// their sizes and times: FindExInfoBasic leaves out the short names, and a
// large fetch asks the server for many entries at once.
using Folder = std::map<std::wstring, FileStat>;

void ListFolder(const std::wstring& path, Folder* folder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return;
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    do {
        if (found.dwFileAttributes & kNotPlain) continue;
        FileStat facts;
        facts.size = static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
        facts.modified = FileTimeOf(found.ftLastWriteTime);
        facts.changed = facts.modified;
        folder->emplace(Folded(found.cFileName), facts);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::vector<ListedFile> ListFiles(const std::vector<std::string>& paths, int inFlight) {
    // One enumeration per folder brings every size: nothing to do in flight.
    (void)inFlight;
    std::vector<ListedFile> out(paths.size());
    std::map<std::wstring, Folder> folders;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::wstring wide;
        if (paths[i].empty() || !WidePathOf(paths[i], &wide)) continue;
        const size_t cut = wide.find_last_of(L"\\/");
        // "C:x" is relative to that drive's own current folder: opened at the load.
        if (cut == std::wstring::npos && wide.find(L':') != std::wstring::npos) continue;
        const std::wstring folderPath = cut == std::wstring::npos ? L"." : wide.substr(0, cut);
        const std::wstring name = cut == std::wstring::npos ? wide : wide.substr(cut + 1);
        if (name.empty() || name == L"." || name == L"..") continue;
        auto [at, fresh] = folders.try_emplace(Folded(folderPath));
        if (fresh) ListFolder(folderPath, &at->second);
        const auto file = at->second.find(Folded(name));
        if (file == at->second.end()) continue;
        out[i].facts = file->second;
        out[i].listed = true;
    }
    return out;
}

}  // namespace qm
