#include "source/WideSegmentPaths.h"

#include <new>

#include "platform/WidePath.h"

namespace qm {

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
            if (paths[i] == nullptr || !Utf8OfWide(paths[i], &narrow) || narrow.empty()) {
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
