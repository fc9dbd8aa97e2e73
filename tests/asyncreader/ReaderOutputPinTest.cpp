#include "asyncreader/ReaderOutputPin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/MediaSubtypes.h"
#include "framework/ComPointer.h"
#include "asyncreader/AsyncReaderFilter.h"
#include "tests/asyncreader/AllocatorTestSupport.h"
#include "tests/asyncreader/TestReaderFilter.h"
#include "tests/com/support/ComTest.h"

namespace qm {
namespace {

using test::OwnAllocator;
using test::TestReaderFilter;

// Sample times are byte positions multiplied by this factor, so byte 900 is the time 900 * Unit.
constexpr LONGLONG Unit = ReaderOutputPin::UnitsPerByte;

// The braces zero the remaining fields, so the type has no format block and the caller has nothing
// to free.
AM_MEDIA_TYPE StreamType(const GUID& subtype) {
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Stream;
    type.subtype = subtype;
    type.bFixedSizeSamples = TRUE;
    type.bTemporalCompression = TRUE;
    type.lSampleSize = 1;
    return type;
}

class ReaderOutputPinTest : public test::ComTest {
protected:
    // Must run before reader or filter is used. It returns void because the ASSERT macros leave a
    // function with a plain return; a failure here ends Make but does not by itself stop the test
    // that called it.
    void Make(int64_t size) {
        filter = TestReaderFilter::Create(size, holder);
        filter->SetLoadedMediaType(StreamType(GUID_NULL));
        ASSERT_HR(S_OK, filter->OutputPin().AsPin()->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid()));
    }
    // The pin and filter are let go first, while the allocator behind their samples still exists.
    // Once holder is empty, filter may dangle and must not be used.
    void TearDown() override {
        reader.Reset();
        holder.Reset();
        allocator.reset();
        test::ComTest::TearDown();
    }

    // A sample of `size` bytes whose times ask for bytes [first, first + count).
    ComPointer<IMediaSample> Sample(LONGLONG first, LONGLONG count, LONG size = 4096) {
        // The allocator is made at the first call and then kept, so the size argument counts in
        // that call alone. It has four buffers, which limits how many samples a test can hold at
        // once.
        if (!allocator) {
            allocator = std::make_unique<OwnAllocator>();
            EXPECT_HR(S_OK, allocator->Configure(4, size));
        }
        ComPointer<IMediaSample> sample = allocator->Take();
        // Sample(5000, 1000) gives start 5000 * Unit and stop 6000 * Unit; the stop is the first
        // byte not wanted.
        REFERENCE_TIME start = first * Unit, stop = (first + count) * Unit;
        sample->SetTime(&start, &stop);
        return sample;
    }

    // Collects one completed request: its result, and the sample must be `expected`.
    HRESULT Collect(IMediaSample* expected, DWORD_PTR wantUser, DWORD timeout = 5000) {
        // The value 1 is no real sample. It makes the comparison below fail if WaitForNext leaves
        // the pointer unwritten, even where null would have looked plausible. Failed reads also
        // come through here, since they hand back their sample and user value too.
        IMediaSample* done = reinterpret_cast<IMediaSample*>(1);
        DWORD_PTR user = 0;
        HRESULT hr = reader->WaitForNext(timeout, &done, &user);
        EXPECT_EQ(done, expected);
        EXPECT_EQ(user, wantUser);
        return hr;
    }

    // Compares the buffer with the stream's own bytes from position first. A count of 0 compares
    // nothing, which the cases past the end rely on.
    void ExpectBytes(IMediaSample* sample, LONGLONG first, LONG count) {
        BYTE* data = nullptr;
        ASSERT_HR(S_OK, sample->GetPointer(&data));
        for (LONG i = 0; i < count; ++i) ASSERT_EQ(data[i], filter->stream.ByteAt(first + i)) << "byte " << i;
    }

    // This reference keeps the filter alive; the raw pointer below it only borrows the same object
    // to reach the stream and the pin.
    ComPointer<IBaseFilter> holder;
    TestReaderFilter* filter = nullptr;
    ComPointer<IAsyncReader> reader;
    std::unique_ptr<OwnAllocator> allocator;
};

// Both requests are queued before either is collected, and they are expected back in the order
// they were made, each with its own user value.
TEST_F(ReaderOutputPinTest, QueuedReadsMapTimesToBytes) {
    Make(10000);
    ComPointer<IMediaSample> whole = Sample(0, 4096);
    ComPointer<IMediaSample> middle = Sample(5000, 1000);
    ASSERT_HR(S_OK, reader->Request(whole.Get(), 11));
    ASSERT_HR(S_OK, reader->Request(middle.Get(), 22));
    EXPECT_HR(S_OK, Collect(whole.Get(), 11));
    EXPECT_EQ(whole->GetActualDataLength(), 4096);
    ExpectBytes(whole.Get(), 0, 4096);
    EXPECT_HR(S_OK, Collect(middle.Get(), 22));
    EXPECT_EQ(middle->GetActualDataLength(), 1000);
    ExpectBytes(middle.Get(), 5000, 1000);
}

// At the end of the stream the pin answers as the platform's own file source
// does: a synchronous read cut at the end is short (S_FALSE), one wholly at
// or past the end delivers nothing with S_OK, and a request wholly at or past
// the end is refused with ERROR_HANDLE_EOF and queues nothing. A queued read
// cut at the end completes whole, as before.
TEST_F(ReaderOutputPinTest, ReadsAtAndPastTheEnd) {
    const HRESULT kEof = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    // One range is tried both ways, because the queued and the synchronous path answer differently
    // at the end of the stream.
    struct EndCase {
        const char* name;
        LONGLONG first, count;
        HRESULT syncResult;
        HRESULT requestResult;  // S_OK: queued, completes with S_OK
        LONG expectedLength;
        REFERENCE_TIME expectedStop;  // after a read that was cut
    };
    // For 900..1100 of 1000 bytes both paths deliver 100 bytes, but the synchronous one says
    // S_FALSE and the queued one S_OK, and the stop time is pulled back to 1000 * Unit. A range
    // that starts at 1000 is not cut, so its stop stays at 1100 * Unit. The start at 2^32 catches
    // positions squeezed into 32 bits: the low half is 0, which would look like a valid read from
    // the beginning.
    const EndCase cases[] = {
        {"inside", 100, 200, S_OK, S_OK, 200, 300 * Unit},
        {"900..1100 of 1000", 900, 200, S_FALSE, S_OK, 100, 1000 * Unit},
        {"999..1000", 999, 1, S_OK, S_OK, 1, 1000 * Unit},
        {"ends at the end", 800, 200, S_OK, S_OK, 200, 1000 * Unit},
        {"starts at the end", 1000, 100, S_OK, kEof, 0, 1100 * Unit},
        {"starts past the end", 1001, 100, S_OK, kEof, 0, 1101 * Unit},
        {"empty, at the end", 1000, 0, S_OK, kEof, 0, 1000 * Unit},
        {"far past the end", LONGLONG{1} << 32, 4096, S_OK, kEof, 0, ((LONGLONG{1} << 32) + 4096) * Unit},
    };
    Make(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPointer<IMediaSample> sample = Sample(c.first, c.count);
        // A length of 7 matches no expected result, so it reveals whether a call wrote the length.
        sample->SetActualDataLength(7);
        const int readsBefore = filter->stream.readCalls.load();
        const HRESULT requested = reader->Request(sample.Get(), 5);
        EXPECT_HR(c.requestResult, requested);
        // Branches on the actual answer, not the expected one, so a request queued by mistake is
        // still collected and cannot spill into the next case.
        if (requested == S_OK) {
            EXPECT_HR(S_OK, Collect(sample.Get(), 5));
            EXPECT_EQ(sample->GetActualDataLength(), c.expectedLength);
            ExpectBytes(sample.Get(), c.first, c.expectedLength);
        } else {
            // With a timeout of 0 WaitForNext does not wait, so a completed request would show up
            // here and an empty queue gives VFW_E_TIMEOUT.
            IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
            DWORD_PTR user = 0;
            EXPECT_HR(VFW_E_TIMEOUT, reader->WaitForNext(0, &none, &user)) << "nothing was queued";
            EXPECT_EQ(sample->GetActualDataLength(), 7);
            EXPECT_EQ(filter->stream.readCalls.load(), readsBefore);
        }
        // These times are those left by the queued path. A cut moves the stop, while the start
        // stays where it was.
        REFERENCE_TIME start = 0, stop = 0;
        EXPECT_HR(S_OK, sample->GetTime(&start, &stop));
        EXPECT_EQ(start, c.first * Unit);
        EXPECT_EQ(stop, c.expectedStop);

        // Takes a new sample, since the request may have changed the stop time and length of the
        // first one.
        sample = Sample(c.first, c.count);
        sample->SetActualDataLength(7);
        const HRESULT read = reader->SyncReadAligned(sample.Get());
        EXPECT_HR(c.syncResult, read);
        // Past the end the synchronous read succeeds with a length of 0, so the 7 is overwritten
        // here, whereas the refused request left it alone.
        EXPECT_EQ(sample->GetActualDataLength(), c.expectedLength);
        ExpectBytes(sample.Get(), c.first, c.expectedLength);
    }
}

// Refusal has to come from the sample's times and buffer size alone, so the stream's read counter
// must not move on either path.
TEST_F(ReaderOutputPinTest, UnsafeOrUntimedSamplesAreRefusedBeforeAnyRead) {
    Make(1000);
    struct RefusalCase {
        const char* name;
        LONGLONG firstTime, stopTime;  // in 100 ns units; firstTime -1 for no time
        HRESULT expected;
    };
    // The range of 600 bytes lies inside the stream of 1000, so the 512-byte buffer is the sole
    // reason to refuse it. The negative start is -(10 * Unit), which cannot be confused with the
    // -1 that marks a sample without times.
    const RefusalCase cases[] = {
        {"no time", -1, 0, VFW_E_SAMPLE_TIME_NOT_SET},
        {"longer than the buffer", 0, 600 * Unit, E_INVALIDARG},
        {"stop before start", 200 * Unit, 100 * Unit, E_INVALIDARG},
        {"start before the stream", -(10 * Unit), 10 * Unit, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's allocator hands out 4096-byte buffers, too large for the length case.
        // Being declared before the sample, this one is destroyed after it.
        OwnAllocator small;
        ASSERT_HR(S_OK, small.Configure(1, 512));
        ComPointer<IMediaSample> sample = small.Take();
        sample->SetActualDataLength(7);
        REFERENCE_TIME start = c.firstTime, stop = c.stopTime;
        if (c.firstTime == -1)
            sample->SetTime(nullptr, nullptr);
        else
            sample->SetTime(&start, &stop);
        const int readsBefore = filter->stream.readCalls.load();
        // The same sample goes through both calls, so the first refusal must leave it as it was
        // for the second to give the same answer.
        EXPECT_HR(c.expected, reader->Request(sample.Get(), 1));
        EXPECT_HR(c.expected, reader->SyncReadAligned(sample.Get()));
        EXPECT_EQ(filter->stream.readCalls.load(), readsBefore);
        EXPECT_EQ(sample->GetActualDataLength(), 7);
        REFERENCE_TIME afterStart = 0, afterStop = 0;
        // A sample without times has none to read back, so that case is left out.
        if (c.expected != VFW_E_SAMPLE_TIME_NOT_SET) {
            EXPECT_HR(S_OK, sample->GetTime(&afterStart, &afterStop));
            EXPECT_EQ(afterStop, stop) << "a refused sample keeps its times";
        }
        IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
        DWORD_PTR user = 0;
        EXPECT_HR(VFW_E_TIMEOUT, reader->WaitForNext(0, &none, &user)) << "nothing was queued";
        // A timeout also clears the caller's pointer, replacing the marker value.
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_HR(E_POINTER, reader->Request(nullptr, 0));
    EXPECT_HR(E_POINTER, reader->SyncReadAligned(nullptr));
}

TEST_F(ReaderOutputPinTest, FailedAndShortReadsAndAlignment) {
    Make(1000);
    // A short read in the middle of the stream fails the queued request
    // without touching the sample's length, and the synchronous one too,
    // with the bytes it did read as the sample's length.
    filter->stream.readLimit = 10;
    ComPointer<IMediaSample> sample = Sample(0, 100);
    sample->SetActualDataLength(3);
    ASSERT_HR(S_OK, reader->Request(sample.Get(), 9));
    EXPECT_HR(E_FAIL, Collect(sample.Get(), 9));
    EXPECT_EQ(sample->GetActualDataLength(), 3);
    EXPECT_HR(E_FAIL, reader->SyncReadAligned(sample.Get()));
    EXPECT_EQ(sample->GetActualDataLength(), 10);
    filter->stream.readLimit = 0;

    // A stream failure.
    filter->stream.readResult = E_UNEXPECTED;
    ASSERT_HR(S_OK, reader->Request(sample.Get(), 9));
    EXPECT_HR(E_UNEXPECTED, Collect(sample.Get(), 9));
    filter->stream.readResult = S_OK;

    // Alignment: a misaligned position is refused and the length stays.
    filter->stream.alignment = 16;
    ComPointer<IMediaSample> misaligned = Sample(8, 16);
    misaligned->SetActualDataLength(5);
    EXPECT_HR(VFW_E_BADALIGN, reader->SyncReadAligned(misaligned.Get()));
    EXPECT_EQ(misaligned->GetActualDataLength(), 5);
    EXPECT_HR(VFW_E_BADALIGN, reader->Request(misaligned.Get(), 0));
    // With an alignment of 16 the end is rounded up to 1008: a range to 1100
    // is cut there and the stream delivers what it has (a short read at the end).
    ComPointer<IMediaSample> tail = Sample(992, 108);
    EXPECT_HR(S_FALSE, reader->SyncReadAligned(tail.Get()));
    EXPECT_EQ(tail->GetActualDataLength(), 8);
    REFERENCE_TIME start = 0, stop = 0;
    tail->GetTime(&start, &stop);
    EXPECT_EQ(stop, 1008 * Unit);
}

TEST_F(ReaderOutputPinTest, WaitTimeoutFlushAndPassThroughs) {
    Make(1000);
    IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
    DWORD_PTR user = 1;
    EXPECT_HR(VFW_E_TIMEOUT, reader->WaitForNext(10, &none, &user));
    EXPECT_EQ(none, nullptr);
    EXPECT_HR(E_POINTER, reader->WaitForNext(10, nullptr, &user));

    LONGLONG total = 0, available = 0;
    EXPECT_HR(S_OK, reader->Length(&total, &available));
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(available, 1000);
    EXPECT_HR(E_POINTER, reader->Length(nullptr, &available));
    BYTE bytes[50];
    // SyncRead takes plain byte positions and a caller's buffer, with no sample or times involved.
    EXPECT_HR(S_FALSE, reader->SyncRead(990, 20, bytes)) << "10 bytes left";
    EXPECT_EQ(bytes[0], filter->stream.ByteAt(990));
    EXPECT_HR(S_OK, reader->SyncRead(5, 50, bytes));
    EXPECT_EQ(bytes[49], filter->stream.ByteAt(54));

    // A flush through IPin hands back what was queued and refuses new requests.
    filter->stream.HoldNextRead();
    ComPointer<IMediaSample> first = Sample(0, 10);
    ComPointer<IMediaSample> second = Sample(10, 10);
    ASSERT_HR(S_OK, reader->Request(first.Get(), 1));
    ASSERT_TRUE(filter->stream.WaitUntilHeld());
    ASSERT_HR(S_OK, reader->Request(second.Get(), 2));
    IPin* pin = filter->OutputPin().AsPin();
    // BeginFlush gets its own thread so that this one stays free to release the held read. If it
    // waited for that read on this thread, the test would hang.
    std::thread flusher([pin] { pin->BeginFlush(); });
    // Gives the flush time to begin before the read is let go; it does not prove that it has.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    filter->stream.ReleaseRead();
    flusher.join();
    EXPECT_HR(VFW_E_WRONG_STATE, reader->Request(first.Get(), 3));
    std::vector<DWORD_PTR> users;
    // Drains the pin until it returns no sample. While flushing, an empty queue answers
    // VFW_E_WRONG_STATE instead of timing out.
    for (;;) {
        IMediaSample* done = nullptr;
        HRESULT hr = reader->WaitForNext(1000, &done, &user);
        if (done == nullptr) {
            EXPECT_HR(VFW_E_WRONG_STATE, hr);
            break;
        }
        users.push_back(user);
    }
    // Sorted because the test requires both samples back but not in a particular order.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<DWORD_PTR>{1, 2}));
    EXPECT_HR(S_OK, pin->EndFlush());
    // Requests are accepted again after EndFlush, even with a sample that was flushed and then
    // refused.
    EXPECT_HR(S_OK, reader->Request(first.Get(), 4));
    EXPECT_HR(S_OK, Collect(first.Get(), 4));
}

// An allocator that records what it was asked and answers as told.
class ScriptedAllocator : public IMemAllocator {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == IID_IUnknown || id == IID_IMemAllocator) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counts references without deleting, since the object lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        // Keeps the request as the pin passed it on, after the pin's own changes to the alignment.
        asked = *request;
        *actual = *request;
        // Lets the allocator report success while granting another alignment than the one asked
        // for.
        if (grantAlign != 0) actual->cbAlign = grantAlign;
        return answer;
    }
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Decommit() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }

    LONG refs = 1;
    HRESULT answer = S_OK;
    LONG grantAlign = 0;
    ALLOCATOR_PROPERTIES asked{};
};

// The scripted allocator knows just IUnknown and IMemAllocator, so answering to the callback
// interface tells the pin's own allocator from it.
bool IsOwnAllocator(IMemAllocator* allocator) {
    ComPointer<IMemAllocatorCallbackTemp> callbacks;
    return SUCCEEDED(allocator->QueryInterface(IID_IMemAllocatorCallbackTemp, callbacks.ReceiveVoid()));
}

TEST_F(ReaderOutputPinTest, RequestAllocatorPrefersTheCallersAndFallsBackToItsOwn) {
    Make(1000);
    struct AllocatorCase {
        const char* name;
        bool givePreferred;
        HRESULT preferredAnswer;
        LONG preferredGrantsAlign;
        LONG streamAlignment;
        ALLOCATOR_PROPERTIES request;
        HRESULT expected;
        bool expectPreferred;
        LONG expectedAskedAlign;
    };
    // In the misaligned case the caller asks for 8 and the stream needs 16, so the pin asks the
    // preferred allocator for 16. It answers S_OK but grants 8, and the pin takes its own instead.
    // A request of 0 is passed on as 1. The size of -5 fails with both allocators, and the caller
    // gets the error of the second.
    const AllocatorCase cases[] = {
        {"preferred accepts", true, S_OK, 0, 1, {4, 4096, 0, 0}, S_OK, true, 1},
        {"preferred refuses", true, E_FAIL, 0, 1, {4, 4096, 0, 0}, S_OK, false, 1},
        {"preferred grants a misaligned buffer", true, S_OK, 8, 16, {4, 4096, 8, 0}, S_OK, false, 16},
        {"no preferred", false, S_OK, 0, 1, {2, 1000, 4, 0}, S_OK, false, 0},
        {"own refuses too", true, E_FAIL, 0, 1, {2, -5, 1, 0}, E_INVALIDARG, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        filter->stream.alignment = c.streamAlignment;
        // Declared before actual, which may hold a reference to it and therefore has to be
        // released first.
        ScriptedAllocator preferred;
        preferred.answer = c.preferredAnswer;
        preferred.grantAlign = c.preferredGrantsAlign;
        ALLOCATOR_PROPERTIES props = c.request;
        ComPointer<IMemAllocator> actual;
        EXPECT_EQ(reader->RequestAllocator(c.givePreferred ? &preferred : nullptr, &props, actual.Receive()),
                  c.expected);
        if (c.givePreferred) {
            EXPECT_EQ(preferred.asked.cbAlign, c.expectedAskedAlign);
        }
        if (c.request.cbAlign == 0) {
            EXPECT_EQ(props.cbAlign, 1) << "the caller's value is updated";
        }
        if (FAILED(c.expected)) {
            EXPECT_FALSE(actual);
        } else if (c.expectPreferred) {
            EXPECT_EQ(actual.Get(), &preferred);
            // One reference belongs to the test and one to actual; a count of 1 further down means
            // that a rejected allocator was not kept.
            EXPECT_EQ(preferred.refs, 2);
        } else {
            ASSERT_TRUE(actual);
            EXPECT_TRUE(IsOwnAllocator(actual.Get()));
            ALLOCATOR_PROPERTIES granted{};
            actual->GetProperties(&granted);
            EXPECT_EQ(granted.cBuffers, props.cBuffers);
            // The size may be rounded up to suit the alignment, so it is allowed to exceed the
            // request.
            EXPECT_GE(granted.cbBuffer, props.cbBuffer);
            EXPECT_EQ(preferred.refs, 1);
        }
    }
    EXPECT_HR(E_POINTER, reader->RequestAllocator(nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace qm
