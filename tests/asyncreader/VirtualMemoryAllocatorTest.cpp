/*
 * Checks a sample allocator that cuts one memory block into equal slots and lends them out as
 * media samples. Properties are set first, Commit then makes the buffers available, GetBuffer
 * lends a sample, and the sample's last release puts it back on the free list. Decommit stops the
 * lending, but samples still out keep the allocator alive through a reference it holds on itself.
 * The tests follow that cycle through its refusals, reuse of memory, blocking calls, several
 * threads and release callbacks, reading reference and object counts to see when things end.
 */
#include "asyncreader/VirtualMemoryAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "framework/ComPointer.h"
#include "asyncreader/VirtualMemoryBlock.h"
#include "tests/asyncreader/AllocatorTestSupport.h"

namespace qm {
namespace {

using test::OwnAllocator;

struct PropertiesCase {
    const char* name;
    ALLOCATOR_PROPERTIES request;
    HRESULT expected;
    // The usable size after rounding, without the prefix; 0 where the request is refused.
    LONG grantedSize;
};

TEST(VirtualMemoryAllocatorTest, SetPropertiesRoundsAndRefuses) {
    // Read at run time because it depends on the system; the cases use it as the largest alignment
    // accepted.
    const LONG granularity = static_cast<LONG>(VirtualMemoryBlock::AllocationGranularity());
    // Size plus prefix is rounded up to the alignment and the prefix taken off again: 100 + 4 =
    // 104 becomes 112, leaving 108, while 100 + 12 = 112 already fits and leaves 100. The size
    // -100 with prefix 200 has a valid sum, so the size must be checked by itself. 0x7FFFFFF0
    // rounded to 64 gives 0x80000000, one past the largest LONG, and 0x10000 buffers of 0x10001
    // bytes need 0x100010000 bytes in all.
    const PropertiesCase cases[] = {
        {"prefix pushes past a multiple", {1, 100, 16, 4}, S_OK, 108},
        {"prefix lands on a multiple", {1, 100, 16, 12}, S_OK, 100},
        {"alignment 1", {1, 100, 1, 0}, S_OK, 100},
        {"alignment of the granularity", {1, 100, granularity, 0}, S_OK, granularity},
        {"alignment 0", {1, 100, 0, 0}, VFW_E_BADALIGN, 0},
        {"alignment above the granularity", {1, 100, granularity * 2, 0}, VFW_E_BADALIGN, 0},
        {"negative alignment", {1, 100, -16, 0}, VFW_E_BADALIGN, 0},
        {"negative prefix", {1, 100, 1, -4}, E_INVALIDARG, 0},
        {"negative size", {1, -100, 1, 200}, E_INVALIDARG, 0},
        {"size and prefix past 31 bits", {1, 0x7FFFFFF0, 1, 0x20}, E_INVALIDARG, 0},
        {"rounding past 31 bits", {1, 0x7FFFFFF0, 64, 0}, E_INVALIDARG, 0},
        {"block past 32 bits", {0x10000, 0x10001, 1, 0}, E_INVALIDARG, 0},
        {"count 0 is kept for Commit to refuse", {0, 100, 1, 0}, S_OK, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new allocator for each case, so properties read back after a refusal cannot come from
        // an earlier success.
        OwnAllocator own;
        ALLOCATOR_PROPERTIES request = c.request;
        // Filled with 7 so that the zeros expected after a refusal must have been written by the
        // call.
        ALLOCATOR_PROPERTIES actual{7, 7, 7, 7};
        EXPECT_HR(c.expected, own.allocator->SetProperties(&request, &actual));
        ALLOCATOR_PROPERTIES stored{};
        EXPECT_HR(S_OK, own.allocator->GetProperties(&stored));
        if (c.expected == S_OK) {
            // Only the size may differ from the request; count, alignment and prefix are granted
            // as asked or refused.
            EXPECT_EQ(actual.cBuffers, c.request.cBuffers);
            EXPECT_EQ(actual.cbBuffer, c.grantedSize);
            EXPECT_EQ(actual.cbAlign, c.request.cbAlign);
            EXPECT_EQ(actual.cbPrefix, c.request.cbPrefix);
            EXPECT_EQ(stored.cbBuffer, c.grantedSize);
        } else {
            // A refusal leaves zeros for the caller and nothing stored.
            EXPECT_EQ(actual.cBuffers, 0);
            EXPECT_EQ(actual.cbBuffer, 0);
            EXPECT_EQ(actual.cbAlign, 0);
            EXPECT_EQ(actual.cbPrefix, 0);
            EXPECT_EQ(stored.cbBuffer, 0);
        }
    }
}

TEST(VirtualMemoryAllocatorTest, NullPointers) {
    OwnAllocator own;
    ALLOCATOR_PROPERTIES request{1, 100, 1, 0};
    EXPECT_HR(E_POINTER, own.allocator->SetProperties(&request, nullptr));
    EXPECT_HR(E_POINTER, own.allocator->GetProperties(nullptr));
    // Nothing is committed here, so E_POINTER also shows that the pointer is checked before the
    // commit state.
    EXPECT_HR(E_POINTER, own.allocator->GetBuffer(nullptr, nullptr, nullptr, 0));
    EXPECT_HR(E_POINTER, own.allocator->ReleaseBuffer(nullptr));
}

TEST(VirtualMemoryAllocatorTest, BuffersAreStrideSlotsOfOneBlockLastFirst) {
    OwnAllocator own;
    // The granted size is 108 and the prefix 4, which makes a stride of 112. The buffer of slot 2
    // therefore starts at 2 * 112 + 4 = 228 bytes into the block.
    ASSERT_HR(S_OK, own.Configure(3, 100, 16, 4));
    const BYTE* block = own.object->BlockAddress();
    ASSERT_NE(block, nullptr);
    std::vector<ComPointer<IMediaSample>> out;
    // Counts down because the highest slot is lent first. The vector keeps the samples out, so
    // each call has to give a different slot.
    for (int slot = 2; slot >= 0; --slot) {
        out.push_back(own.Take());
        BYTE* data = nullptr;
        ASSERT_HR(S_OK, out.back()->GetPointer(&data));
        EXPECT_EQ(data, block + slot * 112 + 4) << "slot " << slot;
        EXPECT_EQ(out.back()->GetSize(), 108);
        // A sample just taken reports its full size as data length, not 0.
        EXPECT_EQ(out.back()->GetActualDataLength(), 108);
        data[0] = 0x11;  // the first and last byte of every buffer are writable
        data[107] = 0x22;
    }
    ComPointer<IMemAllocatorCallbackTemp> callbacks;
    ASSERT_HR(S_OK, own.allocator->QueryInterface(IID_IMemAllocatorCallbackTemp, callbacks.ReceiveVoid()));
    LONG free = -1;
    EXPECT_HR(S_OK, callbacks->GetFreeCount(&free));
    EXPECT_EQ(free, 0);
    ComPointer<IMediaSample> none;
    // Without AM_GBF_NOWAIT this call would block for good, since this thread holds all three
    // samples.
    EXPECT_HR(VFW_E_TIMEOUT, own.allocator->GetBuffer(none.Receive(), nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_FALSE(none);
    // Releasing the sample is enough to return it; no call to the allocator is needed.
    out.pop_back();
    EXPECT_HR(S_OK, callbacks->GetFreeCount(&free));
    EXPECT_EQ(free, 1);
}

TEST(VirtualMemoryAllocatorTest, CommitStateRules) {
    OwnAllocator own;
    ComPointer<IMediaSample> sample;
    EXPECT_HR(VFW_E_NOT_COMMITTED, own.allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0));
    EXPECT_HR(VFW_E_SIZENOTSET, own.allocator->Commit()) << "no properties yet";

    // SetProperties accepts a count of 0, so this error is Commit's, and the allocator stays
    // uncommitted.
    EXPECT_HR(VFW_E_SIZENOTSET, own.Configure(0, 100));
    EXPECT_HR(VFW_E_NOT_COMMITTED, own.allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0));

    ASSERT_HR(S_OK, own.Configure(2, 100));
    EXPECT_HR(S_OK, own.allocator->Commit()) << "a second Commit changes nothing";
    ALLOCATOR_PROPERTIES request{2, 200, 1, 0}, actual{};
    // Properties are fixed while the allocator is committed, and after Decommit they stay fixed
    // until the last sample is back, because that sample still points into the block.
    EXPECT_HR(VFW_E_ALREADY_COMMITTED, own.allocator->SetProperties(&request, &actual));
    sample = own.Take();
    // Succeeds with a sample out. It stops new buffers at once but does not wait for the sample.
    EXPECT_HR(S_OK, own.allocator->Decommit());
    EXPECT_HR(VFW_E_BUFFERS_OUTSTANDING, own.allocator->SetProperties(&request, &actual));
    EXPECT_HR(VFW_E_NOT_COMMITTED, own.allocator->GetBuffer(ComPointer<IMediaSample>().Receive(), nullptr, nullptr, 0));
    sample.Reset();
    EXPECT_HR(S_OK, own.allocator->SetProperties(&request, &actual));
    EXPECT_HR(S_OK, own.allocator->Commit());
    // The buffer size of 200 proves that the second set of properties replaced the first.
    EXPECT_EQ(own.Take()->GetSize(), 200);
}

TEST(VirtualMemoryAllocatorTest, RecommitWithoutNewPropertiesReusesBlockAndSamples) {
    OwnAllocator own;
    ASSERT_HR(S_OK, own.Configure(2, 4096));
    const BYTE* block = own.object->BlockAddress();
    // The temporary returns the sample at the end of this statement. The raw pointer is kept for
    // comparison and must not be used to reach the sample.
    IMediaSample* first = own.Take().Get();
    ASSERT_HR(S_OK, own.allocator->Decommit());
    EXPECT_EQ(own.object->BlockAddress(), block) << "decommit keeps the block";
    ASSERT_HR(S_OK, own.allocator->Commit());
    EXPECT_EQ(own.object->BlockAddress(), block);
    // Getting the same sample object again shows that the samples, like the block, survive a
    // Decommit and Commit.
    EXPECT_EQ(own.Take().Get(), first);

    // New properties make a new allocation at the next Commit.
    ASSERT_HR(S_OK, own.allocator->Decommit());
    ASSERT_HR(S_OK, own.Configure(4, 8192));
    // Checked by size and not by address, since a new block could land where the old one was.
    ComPointer<IMediaSample> bigger = own.Take();
    EXPECT_EQ(bigger->GetSize(), 8192);
}

TEST(VirtualMemoryAllocatorTest, RecommitWhileDecommitPendingKeepsTheOutstandingSample) {
    OwnAllocator own;
    ASSERT_HR(S_OK, own.Configure(1, 64));
    ComPointer<IMediaSample> held = own.Take();
    ASSERT_HR(S_OK, own.allocator->Decommit());
    // Commits while the Decommit is still waiting for the held sample, which cancels that wait.
    ASSERT_HR(S_OK, own.allocator->Commit());
    // Taken after the second Commit, so it includes the allocator's reference to itself. Had the
    // Decommit stayed pending, the return of the sample below would drop that reference and lower
    // the count.
    const LONG refs = own.object->ReferenceCount();
    IMediaSample* raw = held.Get();
    held.Reset();
    EXPECT_EQ(own.object->ReferenceCount(), refs) << "committed again: the self-reference stays";
    EXPECT_EQ(own.Take().Get(), raw);
}

TEST(VirtualMemoryAllocatorTest, SelfReferenceLastsUntilTheLastSampleReturns) {
    // A baseline, so that the test depends on the change in the count and not on its absolute
    // value.
    const LONG before = objectCount;
    OwnAllocator own;
    EXPECT_EQ(objectCount, before + 1);
    EXPECT_EQ(own.object->ReferenceCount(), 1);
    ASSERT_HR(S_OK, own.Configure(2, 64));
    // Commit adds the allocator's reference to itself to the one the test holds.
    EXPECT_EQ(own.object->ReferenceCount(), 2);

    ComPointer<IMediaSample> held = own.Take();
    ASSERT_HR(S_OK, own.allocator->Decommit());
    // The sample does not add to the count. It is the self-reference, kept past Decommit, that
    // protects the block under it.
    EXPECT_EQ(own.object->ReferenceCount(), 2) << "a sample is out";
    // Drops the test's reference and leaves the self-reference as the last one. The sample can
    // still be used, as the next call shows, but after its release own.object points to a
    // destroyed allocator.
    own.allocator.Reset();
    EXPECT_EQ(objectCount, before + 1) << "the sample's allocator is still alive";
    held->SetDiscontinuity(TRUE);
    held.Reset();
    EXPECT_EQ(objectCount, before) << "the last sample's return ends the allocator";
}

TEST(VirtualMemoryAllocatorTest, DecommitWithNothingOutReleasesTheSelfReferenceAtOnce) {
    const LONG before = objectCount;
    {
        // The inner scope ends own before the object count is compared.
        OwnAllocator own;
        ASSERT_HR(S_OK, own.Configure(2, 64));
        own.Take();
        ASSERT_HR(S_OK, own.allocator->Decommit());
        EXPECT_EQ(own.object->ReferenceCount(), 1);
        // A second Decommit must not release the self-reference again; that would take away the
        // reference own still holds.
        EXPECT_HR(S_OK, own.allocator->Decommit());
        EXPECT_EQ(own.object->ReferenceCount(), 1);
    }
    EXPECT_EQ(objectCount, before);
}

TEST(VirtualMemoryAllocatorTest, GetBufferWaitsForAReleaseAndFailsAtADecommit) {
    OwnAllocator own;
    ASSERT_HR(S_OK, own.Configure(1, 64));
    ComPointer<IMediaSample> held = own.Take();
    IMediaSample* raw = held.Get();

    // With flags of 0 GetBuffer blocks until a sample is free, so it runs on another thread while
    // this one holds the single sample.
    auto waiter = std::async(std::launch::async, [&] {
        IMediaSample* got = nullptr;
        HRESULT hr = own.allocator->GetBuffer(&got, nullptr, nullptr, 0);
        return std::make_pair(hr, got);
    });
    // A timeout is the passing result here: the call has not returned after 200 ms.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "GetBuffer must block while every sample is out";
    held.Reset();
    auto [hr, got] = waiter.get();
    EXPECT_HR(S_OK, hr);
    EXPECT_EQ(got, raw);
    // Puts the sample back in held, so none is free and the second call has to wait as well.
    held.Reset(got);

    auto second = std::async(std::launch::async, [&] {
        IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
        HRESULT result = own.allocator->GetBuffer(&none, nullptr, nullptr, 0);
        return std::make_pair(result, none);
    });
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Wakes the waiting call although the sample is still out; it fails and clears its pointer
    // instead of waiting on.
    EXPECT_HR(S_OK, own.allocator->Decommit());
    auto [failed, none] = second.get();
    EXPECT_HR(VFW_E_NOT_COMMITTED, failed);
    EXPECT_EQ(none, nullptr);
}

TEST(VirtualMemoryAllocatorTest, ManyThreadsShareFewBuffers) {
    OwnAllocator own;
    ASSERT_HR(S_OK, own.Configure(2, 256));
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    // Four threads compete for two buffers, so calls can find none free and depend on another
    // thread's release to go on.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Declared inside the loop so that the sample goes back in every round.
                ComPointer<IMediaSample> sample;
                // A failed call ends its thread early and shows up as a total below 4 * 200 = 800.
                if (own.allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0) != S_OK) return;
                sample->SetActualDataLength(i);
                ++taken;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(taken.load(), 800);
    ComPointer<IMemAllocatorCallbackTemp> callbacks;
    ASSERT_HR(S_OK, own.allocator->QueryInterface(IID_IMemAllocatorCallbackTemp, callbacks.ReceiveVoid()));
    LONG free = 0;
    callbacks->GetFreeCount(&free);
    // Both buffers are back on the free list, none lost and none entered twice.
    EXPECT_EQ(free, 2);
}

class CountingNotify : public IMemAllocatorNotifyCallbackTemp {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == IID_IUnknown || id == IID_IMemAllocatorNotifyCallbackTemp) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the stack, so the count is just recorded and reaching 0 deletes nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE NotifyRelease() override {
        ++notified;
        return S_OK;
    }
    std::atomic<LONG> refs{1};
    std::atomic<int> notified{0};
};

TEST(VirtualMemoryAllocatorTest, NotifyCallbackHearsEveryReturnAndIsHeld) {
    OwnAllocator own;
    ComPointer<IMemAllocatorCallbackTemp> callbacks;
    ASSERT_HR(S_OK, own.allocator->QueryInterface(IID_IMemAllocatorCallbackTemp, callbacks.ReceiveVoid()));
    CountingNotify first, second;
    EXPECT_HR(S_OK, callbacks->SetNotify(&first));
    // The allocator holds its own reference to the callback, beside the initial one.
    EXPECT_EQ(first.refs.load(), 2);
    ASSERT_HR(S_OK, own.Configure(2, 64));
    // Each temporary goes back at the end of its statement, which makes one notification per line.
    own.Take();
    own.Take();
    EXPECT_EQ(first.notified.load(), 2);
    // Replacing the callback releases the first one, and later returns are reported to the second
    // alone.
    EXPECT_HR(S_OK, callbacks->SetNotify(&second));
    EXPECT_EQ(first.refs.load(), 1);
    EXPECT_EQ(second.refs.load(), 2);
    own.Take();
    EXPECT_EQ(first.notified.load(), 2);
    EXPECT_EQ(second.notified.load(), 1);
    // Needed before the test ends: the callbacks are declared after own and so destroyed before
    // it, and a callback still registered would then be released after its end.
    EXPECT_HR(S_OK, callbacks->SetNotify(nullptr));
    EXPECT_EQ(second.refs.load(), 1);
}

TEST(VirtualMemoryAllocatorTest, InterfacesAndForeignReturns) {
    OwnAllocator own;
    ComPointer<IUnknown> unknown;
    EXPECT_HR(S_OK, own.allocator->QueryInterface(IID_IUnknown, unknown.ReceiveVoid()));
    // COM requires one fixed IUnknown pointer per object, so the query has to give the object's
    // own unknown.
    EXPECT_EQ(unknown.Get(), own.object->NonDelegatingUnknown());
    ComPointer<IMediaSample> notAllocator;
    EXPECT_HR(E_NOINTERFACE, own.allocator->QueryInterface(IID_IMediaSample, notAllocator.ReceiveVoid()));
    EXPECT_FALSE(notAllocator);

    // A sample of another allocator, or one still held, never joins the free list.
    OwnAllocator other;
    ASSERT_HR(S_OK, other.Configure(1, 64));
    ASSERT_HR(S_OK, own.Configure(1, 64));
    ComPointer<IMediaSample> foreign = other.Take();
    // The sample is validly out, but from another allocator, so it is refused by its origin.
    EXPECT_HR(E_INVALIDARG, own.allocator->ReleaseBuffer(foreign.Get()));
    ComPointer<IMediaSample> held = own.Take();
    // This one is the allocator's own, but held still has a reference. Accepting it would let the
    // same buffer be lent twice.
    EXPECT_HR(E_INVALIDARG, own.allocator->ReleaseBuffer(held.Get()));
    // The single sample is out, so a sample wrongly put on the free list would be handed out here
    // instead of the timeout.
    EXPECT_HR(VFW_E_TIMEOUT,
              own.allocator->GetBuffer(ComPointer<IMediaSample>().Receive(), nullptr, nullptr, AM_GBF_NOWAIT));
}

TEST(VirtualMemoryAllocatorTest, BlockBeyondTheAddressSpaceFailsAtCommit) {
    if (sizeof(void*) == 8) GTEST_SKIP() << "a 32-bit block always fits a 64-bit address space";
    OwnAllocator own;
    // Two buffers of 0x7FFF0000 bytes make 0xFFFE0000. That fits in 32 bits, so the properties
    // pass, but a 32-bit process cannot find that much free address space in one piece.
    EXPECT_HR(E_OUTOFMEMORY, own.Configure(2, 0x7FFF0000));
    EXPECT_EQ(own.object->BlockAddress(), nullptr);
    EXPECT_HR(VFW_E_NOT_COMMITTED, own.allocator->GetBuffer(ComPointer<IMediaSample>().Receive(), nullptr, nullptr, 0));
    // The failed allocation leaves the properties to be tried again.
    ALLOCATOR_PROPERTIES request{2, 4096, 1, 0}, actual{};
    // Succeeds where a committed allocator would answer VFW_E_ALREADY_COMMITTED, so the failed
    // Commit left it uncommitted.
    ASSERT_HR(S_OK, own.allocator->SetProperties(&request, &actual));
    EXPECT_HR(S_OK, own.allocator->Commit());
    EXPECT_EQ(own.Take()->GetSize(), 4096);
}

}  // namespace
}  // namespace qm
