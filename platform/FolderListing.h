// What the listings of files' folders tell of them without opening any: on
// a file server an open is a round trip or two, while a folder's listing
// brings a whole folder's sizes in one (Windows' enumeration), or lets the
// client fetch the attributes in bulk (Linux).
#pragma once

#include <string>
#include <vector>

#include "platform/FileKey.h"
#include "platform/ReadOnlyFile.h"

namespace qm {

struct ListedFile {
    // A regular file is there under that name, which this process may read
    // as far as the listing tells; false for anything else (missing, a
    // folder, a link, a device, not readable, or not looked at).
    bool listed = false;
    // Its size and modification time; its device and file only where
    // identityKnown (Linux: the listing's look at it gives them; Windows'
    // enumeration does not).
    FileStat facts;
    bool identityKnown = false;

    FileKey Key() const { return FileKey{identityKnown, facts.device, facts.file}; }
};

// For each path, what the listing of its folder tells of it: each folder is
// listed once, and an empty path is not looked at. On Linux every file the
// listing names is then looked at (fstatat) in its folder, up to inFlight at
// once: a client that did not fetch the attributes with the listing makes
// each a round trip.
std::vector<ListedFile> ListFiles(const std::vector<std::string>& paths, int inFlight);

}  // namespace qm
