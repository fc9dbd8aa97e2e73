// Opening on first read: a load of a recording whose segments are joined as
// they are takes every segment but the first at the size its folder's
// listing gives, and opens each at its first read, so that on a file server
// the first bytes come after a listing rather than an open of every segment.
// Off by default: a load that opens every segment tells at once of one that
// cannot be opened. On Windows the DWORD value OpenOnRead under
// HKEY_CURRENT_USER\Software\Quillmark, or else under
// HKEY_LOCAL_MACHINE\Software\Quillmark (non-zero: on), read at every load;
// the tool's option comes before it.
#pragma once

#include <string>
#include <vector>

#include "platform/FileKey.h"
#include "platform/FolderListing.h"
#include "joiners/SegmentList.h"

namespace qm {

// False where neither key has the value, and on platforms without a registry.
bool ConfiguredOpenOnRead();

// What the listings of their folders tell of the entries after first, one
// per list entry: those listed there wait for their first read. A name with
// a list's extension, and a file that is the list (listFile, where the
// listing tells identities), are left for the load to open, which says
// what they are as it always has.
std::vector<ListedFile> ListEntriesForFirstRead(const SegmentList& list, size_t first, const FileKey& listFile,
                                                int inFlight);

}  // namespace qm
