// The user's settings for the filter and the Media Foundation handler: DWORD
// values under HKEY_CURRENT_USER\Software\Quillmark, or else under
// HKEY_LOCAL_MACHINE\Software\Quillmark, read at every load.
#pragma once

#include <cstdint>

namespace qm {

// The value of that name, the user's first; false where neither key has it,
// and on platforms without a registry.
bool ReadRegistrySetting(const wchar_t* name, uint32_t* value);

}  // namespace qm
