#include "server/CreateFilterInstance.h"

#include <new>

#include "source/SegmentSourceFilter.h"

namespace qm {

ComObjectBase* CreateFilterInstance(IUnknown* outer, HRESULT* result) {
    try {
        return new SegmentSourceFilter(outer, result);
    } catch (...) {
        // No exception leaves the module: a member that could not allocate is no memory.
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
}

}  // namespace qm
