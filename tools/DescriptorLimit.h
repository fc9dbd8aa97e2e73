// The process's limit on open files. A loaded recording holds every segment
// open: a long list wants more descriptors than the usual soft limit.
#pragma once

#include <string>

namespace qm::tool {

// Raises the soft limit on open files to the hard limit (nothing to do on Windows).
void RaiseDescriptorLimit();
// "the limit is 256" for the soft limit in force; empty where there is none to tell.
std::string DescriptorLimitText();

}  // namespace qm::tool
