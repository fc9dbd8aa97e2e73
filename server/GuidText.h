// The braced text of a GUID, as the registry stores class ids.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters.
std::wstring GuidText(const GUID& guid);
// The same text with each wide character taken as one byte.
std::string NarrowGuidText(const GUID& guid);

}  // namespace qm
