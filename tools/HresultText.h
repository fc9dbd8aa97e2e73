// How the tool names a result code in its messages (the names live with the
// platform layer, where the tests read them too).
#pragma once

#include "platform/HresultText.h"

namespace qm::tool {

using qm::HresultText;

}  // namespace qm::tool
