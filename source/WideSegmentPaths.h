// The list an application hands over as wide paths (ISegmentPathsLoad),
// made into the filter's own SegmentList.
#pragma once

#include "platform/PlatformTypes.h"
#include "joiners/SegmentList.h"

namespace qm {

// As many paths as a list file may name.
constexpr ULONG kMaxSegmentPaths = 1000;

// Each path in the process code page, in order. E_POINTER for a null array;
// E_INVALIDARG for no path, more than kMaxSegmentPaths, or a null or empty
// entry (the list is left empty then); E_OUTOFMEMORY.
HRESULT SegmentListFromWidePaths(const LPCWSTR* paths, ULONG count, SegmentList* list);

}  // namespace qm
