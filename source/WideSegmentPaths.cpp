#include "source/WideSegmentPaths.h"

#include <new>

#include "platform/WidePath.h"

namespace qm {

namespace {

// The path resolved against the current folder now, so that the report
// names the file that was opened and a later change of folder changes
// nothing; a path the platform cannot resolve stays as given, and its open
// says why.
std::wstring FullPath(const wchar_t* path) {
    const DWORD n = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(path, n, &full[0], nullptr);
    if (written == 0 || written >= n) return path;
    full.resize(written);
    return full;
}

}  // namespace

HRESULT SegmentListFromWidePaths(const LPCWSTR* paths, ULONG count, SegmentList* list) {
    if (paths == nullptr || list == nullptr) return E_POINTER;
    list->clear();
    if (count == 0 || count > kMaxSegmentPaths) return E_INVALIDARG;
    try {
        list->reserve(count);
        for (ULONG i = 0; i < count; ++i) {
            // The core takes names in UTF-8, so a path in any language arrives
            // whole. An empty name would make the joiner look for a file called "".
            std::string narrow;
            if (paths[i] == nullptr || paths[i][0] == L'\0' || !Utf8OfWide(FullPath(paths[i]).c_str(), &narrow) ||
                narrow.empty()) {
                list->clear();
                return E_INVALIDARG;
            }
            list->push_back(std::move(narrow));
        }
    } catch (const std::bad_alloc&) {
        list->clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace qm
