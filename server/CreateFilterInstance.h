// The create function of the module's one class.
#pragma once

#include "framework/ComObjectBase.h"

namespace qm {

// A new SegmentSourceFilter, aggregated by outer when given; null with
// E_OUTOFMEMORY in *result when it cannot be made.
ComObjectBase* CreateFilterInstance(IUnknown* outer, HRESULT* result);

}  // namespace qm
