// How Media Foundation is told what a joined stream holds: the file name
// extension and the MIME type its resolver looks byte stream handlers up by.
#pragma once

#include "platform/PlatformTypes.h"

namespace qm {

struct ContainerHint {
    const wchar_t* extension;  // with its dot
    const wchar_t* mimeType;
};

// The hint for a subtype the source can announce; null for any other.
const ContainerHint* ContainerHintFor(const GUID& subtype);

}  // namespace qm
