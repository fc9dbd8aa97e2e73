// The filter's private interface: load a ready list of segment paths.
// The list travels by value as a C++ object, so only callers in the same
// process that share this definition may use it; it is never marshalled.
#pragma once

#include <unknwn.h>

#include "quillmark/QuillmarkGuids.h"
#include "joiners/SegmentList.h"

namespace qm {

struct ISegmentListLoad : public IUnknown {
    // The callee owns its copy of the list. S_OK; E_INVALIDARG when the list
    // is empty, the first path cannot be probed or no segment can be used;
    // E_OUTOFMEMORY; E_FAIL when no joiner can be made. Callers built with
    // another compiler use ISegmentPathsLoad (include/quillmark/) instead.
    virtual HRESULT STDMETHODCALLTYPE LoadSegmentList(SegmentList list) = 0;
};

}  // namespace qm
