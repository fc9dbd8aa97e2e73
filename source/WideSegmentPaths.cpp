#include "source/WideSegmentPaths.h"

#include <new>

#include "source/AnsiText.h"

namespace qm {

HRESULT SegmentListFromWidePaths(const LPCWSTR* paths, ULONG count, SegmentList* list) {
    if (paths == nullptr || list == nullptr) return E_POINTER;
    list->clear();
    if (count == 0 || count > kMaxSegmentPaths) return E_INVALIDARG;
    try {
        list->reserve(count);
        for (ULONG i = 0; i < count; ++i) {
            std::string narrow = ToAnsi(paths[i]);
            // An empty name would make the joiner look for a file called "".
            if (narrow.empty()) {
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
