// The Media Foundation side of registration: the segment list handler's
// value under the ByteStreamHandlers key of each list extension.
#pragma once

#include "platform/PlatformTypes.h"

namespace qm {

// Registering writes the handler's value for ".dzl" and ".mzl"; unregistering
// deletes only that value, and an extension key it leaves empty.
HRESULT RegisterByteStreamHandlers(BOOL doRegister);

}  // namespace qm
