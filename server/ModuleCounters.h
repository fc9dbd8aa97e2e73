// The module-wide state besides objectCount (framework/ComObjectBase.h).
#pragma once

#include "platform/PlatformTypes.h"

namespace qm {

// The module's handle, saved at process attach; registration asks it for the
// module's file name.
extern HINSTANCE moduleHandle;
// LockServer locks; changed only by interlocked operations.
extern volatile LONG serverLockCount;

}  // namespace qm
