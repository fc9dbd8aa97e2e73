// Turns the one file name a filter is given into the list of its segments.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"
#include "source/SegmentList.h"

namespace qm {

// True for a name whose extension, in any case, is ".dzl" or ".mzl".
bool IsSegmentListName(const std::string& name);

// A single media file becomes a list of its name alone; a segment list file
// (IsSegmentListName) becomes the paths it names, each relative to the list
// file's folder, at most 1000. E_INVALIDARG when the list file cannot be
// opened, lacks the magic or names no path; E_POINTER for a null list;
// E_OUTOFMEMORY. On failure the list is left empty.
HRESULT ReadSegmentList(const std::string& name, SegmentList* list);

}  // namespace qm
