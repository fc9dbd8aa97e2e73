// Deletes a registry key with every subkey below it.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm {

// E_FAIL for an empty name; S_OK when the key is absent or gone. When a key
// of the tree cannot be deleted (for lack of rights, say) the walk stops
// there with that failure instead of finding the survivor again and again.
HRESULT DeleteKeyTree(HKEY parent, const std::string& name);

}  // namespace qm
