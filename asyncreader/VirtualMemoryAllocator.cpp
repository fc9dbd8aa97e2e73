/*
 * Carves all sample buffers out of one memory block, in slots of equal stride. SetProperties
 * admits only alignments that the block's start can honour; AllocateBuffers then lays out the
 * slots, or keeps the present ones if the base class reports no change. DiscardBuffers undoes
 * this, under the same lock.
 */
#include "asyncreader/VirtualMemoryAllocator.h"

#include <memory>
#include <new>

namespace qm {

VirtualMemoryAllocator::VirtualMemoryAllocator(IUnknown* outer, HRESULT* hr) : BufferAllocator(outer, hr, TRUE, TRUE) {}

// FreeBuffers does nothing in this class, so the block has to be released here.
VirtualMemoryAllocator::~VirtualMemoryAllocator() {
    StopHandingOut();
    DiscardBuffers();
}

HRESULT STDMETHODCALLTYPE VirtualMemoryAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                                ALLOCATOR_PROPERTIES* actual) {
    if (actual == nullptr) return E_POINTER;
    ScopedLock hold(lock);
    *actual = ALLOCATOR_PROPERTIES{};
    if (request == nullptr) return E_POINTER;
    const DWORD align = static_cast<DWORD>(request->cbAlign);
    // With a granularity of 65536, 512 passes (65536 & 511 is 0) and 131072 is refused (65536 &
    // 131071 is 65536).
    if (request->cbAlign <= 0 || (VirtualMemoryBlock::AllocationGranularity() & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    return BufferAllocator::SetProperties(request, actual);
}

HRESULT VirtualMemoryAllocator::AllocateBuffers() {
    ScopedLock hold(lock);
    const HRESULT check = BufferAllocator::AllocateBuffers();
    if (FAILED(check)) return check;
    if (check == S_FALSE) return S_OK;
    if (block.Address() != nullptr) DiscardBuffers();

    size_t stride = static_cast<size_t>(bufferSize) + static_cast<size_t>(prefix);
    if (alignment > 1) {
        const size_t align = static_cast<size_t>(alignment);
        // Rounds up: 1000 bytes plus a prefix of 16, aligned to 512, give a stride of 1024.
        stride = (stride + align - 1) / align * align;
    }
    // SetProperties keeps bufferCount × stride within 32 bits; on a 32-bit
    // system the block may still not fit the address space.
    if (!block.Allocate(stride * static_cast<size_t>(bufferCount))) return E_OUTOFMEMORY;
    for (LONG slot = allocatedCount; slot < bufferCount; ++slot) {
        // The slot's start is what is aligned; the data follows the prefix.
        BYTE* data = block.Address() + static_cast<size_t>(slot) * stride + prefix;
        std::unique_ptr<MediaSampleImpl> sample(new (std::nothrow) MediaSampleImpl(data, bufferSize, this));
        if (sample == nullptr || !AddFreeSample(std::move(sample))) return E_OUTOFMEMORY;
    }
    propertiesChanged = FALSE;
    return S_OK;
}

void VirtualMemoryAllocator::DiscardBuffers() {
    ScopedLock hold(lock);
    // Samples point into the block, so they go first.
    DestroySamples();
    block.Free();
}

}  // namespace qm
