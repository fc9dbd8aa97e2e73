// The hint Media Foundation's resolver is given for a joined stream: its
// stream kind's file name extension and MIME type.
#pragma once

#include "platform/PlatformTypes.h"
#include "core/StreamKinds.h"

namespace qm {

// The hint for a subtype the source can announce; null for any other.
const ContainerHint* ContainerHintFor(const GUID& subtype);

}  // namespace qm
