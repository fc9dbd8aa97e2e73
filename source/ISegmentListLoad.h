// The filter's private interface: load a ready list of segment paths.
// The list travels by value as a C++ object, so only callers in the same
// process that share this definition may use it; it is never marshalled.
#pragma once

#include <unknwn.h>

#include "server/QuillmarkGuids.h"
#include "source/SegmentList.h"

namespace qm {

struct ISegmentListLoad : public IUnknown {
    // The callee owns its copy of the list. S_OK, or E_INVALIDARG when the
    // first path cannot be probed or no segment can be used.
    virtual HRESULT STDMETHODCALLTYPE LoadSegmentList(SegmentList list) = 0;
};

}  // namespace qm
