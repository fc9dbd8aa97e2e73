#include "core/FollowSetting.h"

#include <initializer_list>

#include "platform/PlatformTypes.h"

namespace qm {

bool ConfiguredFollowRecording() {
#ifdef _WIN32
    // The user's value, where there is one, decides, a zero included.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        DWORD value = 0, size = sizeof value, type = 0;
        if (RegGetValueW(root, L"Software\\Quillmark", L"FollowRecording", RRF_RT_REG_DWORD, &type, &value, &size) ==
            ERROR_SUCCESS)
            return value != 0;
    }
#endif
    return false;
}

}  // namespace qm
