/*
 * Queries the registry anew on each call and caches nothing.
 */
#include "core/RegistrySetting.h"

#include <initializer_list>

#include "platform/PlatformTypes.h"

namespace qm {

bool ReadRegistrySetting(const wchar_t* name, uint32_t* value) {
#ifdef _WIN32
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        DWORD found = 0, size = sizeof found, type = 0;
        // A value that is not a DWORD fails like a missing one, so the next root is tried; *value
        // is written only on success.
        if (RegGetValueW(root, L"Software\\Quillmark", name, RRF_RT_REG_DWORD, &type, &found, &size) == ERROR_SUCCESS) {
            *value = found;
            return true;
        }
    }
#else
    (void)name;
    (void)value;
#endif
    return false;
}

}  // namespace qm
