#include "core/FollowSetting.h"

#include <cstdint>

#include "core/RegistrySetting.h"

namespace qm {

bool ConfiguredFollowRecording() {
    // The user's value, where there is one, decides, a zero included.
    uint32_t value = 0;
    return ReadRegistrySetting(L"FollowRecording", &value) && value != 0;
}

}  // namespace qm
