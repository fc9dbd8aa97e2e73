/*
 * Creates the handler and keeps exceptions from reaching the caller; the constructor receives
 * result to report its own failure.
 */
#include "server/CreateByteStreamHandler.h"

#include "mediafoundation/SegmentByteStreamHandler.h"

namespace qm {

ComObjectBase* CreateByteStreamHandler(IUnknown* outer, HRESULT* result) {
    try {
        *result = S_OK;
        return new SegmentByteStreamHandler(outer, result);
    } catch (...) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
}

}  // namespace qm
