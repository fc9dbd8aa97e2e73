// Turns the one file name a filter is given into the list of its segments.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"
#include "joiners/LoadReport.h"
#include "joiners/SegmentList.h"

namespace qm {

// True for a name whose extension, in any case, is ".dzl" or ".mzl".
bool IsSegmentListName(const std::string& name);

// True when a list's first line, as read, starts with the magic (after a
// UTF-8 byte order mark, which sets *utf8).
bool ListHeaderHasMagic(const std::string& line, bool* utf8);
// True for a line that holds nothing but its line end: it names no file.
bool IsEmptyListLine(const std::string& line);
// The path a list's path line (as read, its line end included) names, the
// way ReadSegmentList takes it: cut at a NUL and at the first ';' (which
// sets *noSemicolon false), under prefix (the list's drive and folder)
// unless absolute.
std::string ListLinePath(const std::string& line, const std::string& prefix, bool utf8, bool* noSemicolon = nullptr);

// A single media file becomes a list of its name alone; a segment list file
// (IsSegmentListName) becomes the paths it names, at most 1000: each
// relative one under the list file's folder, an absolute one as it stands.
// Names and paths are UTF-8; on Windows the list's names are in the process
// code page unless the list starts with a UTF-8 byte order mark. E_INVALIDARG
// when the list file cannot be opened, lacks the magic or names no path;
// E_POINTER for a null list; E_OUTOFMEMORY. On failure the list is left
// empty. A report, when given, is reset and gets one row per entry (the
// path; entries past the 1000th as beyond the limit) or the list's problem.
HRESULT ReadSegmentList(const std::string& name, SegmentList* list, LoadReport* report = nullptr);

}  // namespace qm
