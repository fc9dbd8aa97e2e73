#include "tools/DescriptorLimit.h"

namespace qm::tool {

// Handles of the system's file API have no per-process limit to raise.
void RaiseDescriptorLimit() {}

std::string DescriptorLimitText() { return std::string(); }

}  // namespace qm::tool
