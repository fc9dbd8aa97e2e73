/*
 * Decides from a setting and from folder listings, not by opening files, which segments may wait
 * for their first read.
 */
#include "core/OpenOnRead.h"

#include <cstdint>

#include "core/ReadSegmentList.h"
#include "core/RegistrySetting.h"

namespace qm {

bool ConfiguredOpenOnRead() {
    uint32_t value = 0;
    return ReadRegistrySetting(L"OpenOnRead", &value) && value != 0;
}

std::vector<ListedFile> ListEntriesForFirstRead(const SegmentList& list, size_t first, const FileKey& listFile,
                                                int inFlight) {
    // Skipped entries stay as empty strings, so looked keeps the indexes of list.
    std::vector<std::string> looked(list.size());
    for (size_t i = first + 1; i < list.size(); ++i)
        if (!IsSegmentListName(list[i])) looked[i] = list[i];
    std::vector<ListedFile> listed = ListFiles(looked, inFlight);
    for (ListedFile& entry : listed) {
        // Compared by identity, since another path may lead to the same file.
        if (listFile.SameFileAs(entry.Key())) entry.listed = false;
    }
    return listed;
}

}  // namespace qm
