#include "platform/DebugLog.h"

namespace qm {

// The tools tell their own failures on standard error.
void DebugLog(const std::string&) noexcept {}

}  // namespace qm
