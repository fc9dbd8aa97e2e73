/*
 * Reserves and commits a region in one call and leaves its release to the owning handle.
 */
#include "asyncreader/VirtualMemoryBlock.h"

namespace qm {

bool VirtualMemoryBlock::Allocate(size_t size) {
    Free();
    if (size == 0) return false;
    base.Reset(static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)));
    return static_cast<bool>(base);
}

// MEM_RELEASE demands a size of 0 and the address VirtualAlloc returned.
void VirtualMemoryBlock::ReleaseRegion(BYTE* start) { VirtualFree(start, 0, MEM_RELEASE); }

DWORD VirtualMemoryBlock::AllocationGranularity() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

}  // namespace qm
