// Plans resource faults for one test and clears them whatever way it ends.
#pragma once

#include "platform/ResourceFaults.h"

namespace qm::test {

class ResourceFaultScope {
public:
    ResourceFaultScope() { fault::ResetResources(); }
    ~ResourceFaultScope() { fault::ResetResources(); }
    ResourceFaultScope(const ResourceFaultScope&) = delete;
    ResourceFaultScope& operator=(const ResourceFaultScope&) = delete;

    fault::ResourcePlan& plan() { return fault::Resources(); }
    long Allocations() const { return fault::Resources().nodeAllocations.load(); }
    long Frees() const { return fault::Resources().nodeFrees.load(); }
};

}  // namespace qm::test
