// The create function of the Media Foundation byte stream handler class.
#pragma once

#include "framework/ComObjectBase.h"

namespace qm {

// A new SegmentByteStreamHandler; null with E_OUTOFMEMORY in *result when it
// cannot be made, the object with the loader's failure when the system has no
// Media Foundation platform.
ComObjectBase* CreateByteStreamHandler(IUnknown* outer, HRESULT* result);

}  // namespace qm
