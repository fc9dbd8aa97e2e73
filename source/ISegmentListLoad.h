// The filter's private interface: load a ready list of segment paths.
// The list travels by value as a C++ object, so only callers in the same
// process that share this definition may use it; it is never marshalled.
#pragma once

#include <guiddef.h>
#include <unknwn.h>

#include "joiners/SegmentList.h"

// Not in the public headers: its list is a C++ object of this build.
// {1BAA7816-D3D7-4974-8108-0485E26688AD}
DEFINE_GUID(IID_ISegmentListLoad, 0x1baa7816, 0xd3d7, 0x4974, 0x81, 0x08, 0x04, 0x85, 0xe2, 0x66, 0x88, 0xad);

namespace qm {

struct ISegmentListLoad : public IUnknown {
    // The callee owns its copy of the list. S_OK; E_INVALIDARG when the list
    // is empty, the first path cannot be probed or no segment can be used;
    // E_OUTOFMEMORY; E_FAIL when no joiner can be made. Callers built with
    // another compiler use ISegmentPathsLoad (include/quillmark/) instead.
    virtual HRESULT STDMETHODCALLTYPE LoadSegmentList(SegmentList list) = 0;
};

}  // namespace qm
