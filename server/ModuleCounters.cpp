/*
 * Defines the shared module state, null and zero at the start.
 */
#include "server/ModuleCounters.h"

namespace qm {

HINSTANCE moduleHandle = nullptr;
volatile LONG serverLockCount = 0;

}  // namespace qm
