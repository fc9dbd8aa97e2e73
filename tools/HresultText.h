// How the tool names a result code in its messages.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm::tool {

// "E_INVALIDARG (0x80070057)" for the codes the core returns, else "0x8xxxxxxx".
std::string HresultText(HRESULT hr);

}  // namespace qm::tool
