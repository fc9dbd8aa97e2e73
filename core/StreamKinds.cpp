/*
 * Looks a subtype up by GUID value, not address; the first match wins.
 */
#include "core/StreamKinds.h"

#include "core/MediaSubtypes.h"

namespace qm {

const StreamKindFacts* FindStreamKind(const GUID& subtype) {
    for (const StreamKindFacts& row : kStreamKinds)
        if (*row.subtype == subtype) return &row;
    return nullptr;
}

}  // namespace qm
