// A stand-alone VirtualMemoryAllocator for tests: made and held the way the
// reader pin makes its own, with a typed pointer to inspect it.
#pragma once

#include <gtest/gtest.h>

#include "framework/ComPointer.h"
#include "asyncreader/VirtualMemoryAllocator.h"
#include "tests/com/support/ReferenceCount.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {

struct OwnAllocator {
    OwnAllocator() {
        HRESULT hr = S_OK;
        object = new VirtualMemoryAllocator(nullptr, &hr);
        EXPECT_HR(S_OK, hr);
        EXPECT_HR(S_OK, object->OwnQueryInterface(IID_IMemAllocator, allocator.ReceiveVoid()));
    }

    // Decommitted as a user would, so that its self-reference goes.
    ~OwnAllocator() {
        if (allocator) allocator->Decommit();
    }
    OwnAllocator(const OwnAllocator&) = delete;
    OwnAllocator& operator=(const OwnAllocator&) = delete;

    // SetProperties, then Commit; the granted properties in actual.
    HRESULT Configure(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
        ALLOCATOR_PROPERTIES request{count, size, align, prefix};
        HRESULT hr = allocator->SetProperties(&request, &actual);
        return FAILED(hr) ? hr : allocator->Commit();
    }

    ComPointer<IMediaSample> Take(DWORD flags = 0) {
        ComPointer<IMediaSample> sample;
        EXPECT_HR(S_OK, allocator->GetBuffer(sample.Receive(), nullptr, nullptr, flags));
        return sample;
    }

    VirtualMemoryAllocator* object;  // kept alive by allocator
    ComPointer<IMemAllocator> allocator;
    ALLOCATOR_PROPERTIES actual{};
};

}  // namespace qm::test
