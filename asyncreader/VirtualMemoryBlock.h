// One reserved and committed region of virtual memory, released as a whole.
#pragma once

#include <cstddef>

#include "platform/PlatformTypes.h"
#include "platform/UniqueHandle.h"

namespace qm {

class VirtualMemoryBlock {
public:
    // Replaces any earlier region by a readable and writable one of size bytes
    // at an address the system chooses; FALSE (and no region) on failure.
    bool Allocate(size_t size);
    void Free() { base.Reset(); }
    BYTE* Address() const { return base.Get(); }

    // The granularity at which the system places reservations: the largest
    // alignment a region's start is guaranteed to have.
    static DWORD AllocationGranularity();

private:
    static void ReleaseRegion(BYTE* start);

    UniqueHandle<BYTE*, ReleaseRegion> base;
};

}  // namespace qm
