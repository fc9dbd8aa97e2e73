#include "asyncreader/VirtualMemoryBlock.h"

namespace qm {

bool VirtualMemoryBlock::Allocate(size_t size) {
    Free();
    if (size == 0) return false;
    base = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    return base != nullptr;
}

void VirtualMemoryBlock::Free() {
    if (base != nullptr) VirtualFree(base, 0, MEM_RELEASE);
    base = nullptr;
}

DWORD VirtualMemoryBlock::AllocationGranularity() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

}  // namespace qm
