// One reserved and committed region of virtual memory, released as a whole.
#pragma once

#include <cstddef>

#include "platform/PlatformTypes.h"

namespace qm {

class VirtualMemoryBlock {
public:
    VirtualMemoryBlock() = default;
    ~VirtualMemoryBlock() { Free(); }
    VirtualMemoryBlock(const VirtualMemoryBlock&) = delete;
    VirtualMemoryBlock& operator=(const VirtualMemoryBlock&) = delete;

    // Replaces any earlier region by a readable and writable one of size bytes
    // at an address the system chooses; FALSE (and no region) on failure.
    bool Allocate(size_t size);
    void Free();
    BYTE* Address() const { return base; }

    // The granularity at which the system places reservations: the largest
    // alignment a region's start is guaranteed to have.
    static DWORD AllocationGranularity();

private:
    BYTE* base = nullptr;
};

}  // namespace qm
