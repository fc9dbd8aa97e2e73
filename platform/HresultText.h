// How the module's messages and its tests name a result code.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm {

// "E_INVALIDARG (0x80070057)" for the codes the module returns or meets,
// else "0x8xxxxxxx".
std::string HresultText(HRESULT hr);

}  // namespace qm
