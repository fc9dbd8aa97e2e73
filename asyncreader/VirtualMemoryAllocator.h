// The reader's own allocator: all buffers of an allocation are slots of one
// virtual-memory block, kept across decommits until the properties change.
#pragma once

#include "asyncreader/BufferAllocator.h"
#include "asyncreader/VirtualMemoryBlock.h"

namespace qm {

class VirtualMemoryAllocator : public BufferAllocator {
public:
    VirtualMemoryAllocator(IUnknown* outer, HRESULT* hr);
    ~VirtualMemoryAllocator() override;

    // Alignments must divide the system's allocation granularity, which is
    // where the block starts.
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

    // The block's start, null while there is none (for tests of the layout).
    const BYTE* BlockAddress() const { return block.Address(); }

protected:
    void FreeBuffers() override {}
    HRESULT AllocateBuffers() override;

private:
    void DiscardBuffers();

    VirtualMemoryBlock block;
};

}  // namespace qm
