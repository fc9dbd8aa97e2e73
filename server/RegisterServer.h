// Writes or removes the COM class keys and the filter mapper entries of the
// module's classes.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm {

// Registering writes the COM classes first, then the mapper entries;
// unregistering removes the mapper entries first, the COM classes last.
HRESULT RegisterServer(BOOL doRegister);

// The module's own full path, as loaded.
HRESULT ModulePath(std::wstring* path);

}  // namespace qm
