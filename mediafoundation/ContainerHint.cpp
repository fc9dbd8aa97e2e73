/*
 * Finds a subtype's stream kind and returns the hint held inside it.
 */
#include "mediafoundation/ContainerHint.h"

namespace qm {

const ContainerHint* ContainerHintFor(const GUID& subtype) {
    const StreamKindFacts* kind = FindStreamKind(subtype);
    return kind ? &kind->hint : nullptr;
}

}  // namespace qm
