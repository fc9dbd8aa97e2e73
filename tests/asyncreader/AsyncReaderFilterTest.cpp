/*
 * Checks a file-reading filter with a single output pin: what it offers before and after a type is
 * loaded, which input pins it will connect to and in which state, and how it goes away with reads
 * still queued. Each test gets a fresh reader filter and an empty downstream filter. Tests reach
 * the reader both through its COM interfaces and through raw pointers that hold no reference. The
 * connecting tests load a type first, add an input pin downstream, connect, and then disconnect
 * both ends, because one end's Disconnect leaves the other connected.
 */
#include "asyncreader/AsyncReaderFilter.h"

#include <gtest/gtest.h>

#include <string>

#include "core/MediaSubtypes.h"
#include "framework/ComPointer.h"
#include "framework/MediaTypeValue.h"
#include "tests/asyncreader/AllocatorTestSupport.h"
#include "tests/asyncreader/TestReaderFilter.h"
#include "tests/com/support/ComTest.h"

namespace qm {
namespace {

using test::TestReaderFilter;

// A type without a format block: a plain structure owns nothing.
AM_MEDIA_TYPE StreamType(const GUID& major, const GUID& subtype) {
    // Zeroing leaves the format block and its length empty, so copies by plain assignment are
    // harmless and nothing needs freeing.
    AM_MEDIA_TYPE type{};
    type.majortype = major;
    type.subtype = subtype;
    type.bTemporalCompression = TRUE;
    return type;
}

// Owns the two filters through holder and downstreamHolder; filter, pin and downstream are plain
// pointers into them and are valid only while those references last.
class AsyncReaderFilterTest : public test::ComTest {
protected:
    void SetUp() override {
        test::ComTest::SetUp();
        filter = TestReaderFilter::Create(1000, holder);
        pin = filter->OutputPin().AsPin();
        downstream = test::TestFilter::Create(downstreamHolder);
    }
    // Both filters are let go before the base class tears down. One test has already emptied
    // holder by then, so this second Reset works on an empty pointer.
    void TearDown() override {
        downstreamHolder.Reset();
        holder.Reset();
        test::ComTest::TearDown();
    }

    std::vector<std::wstring> PinNames() {
        std::vector<std::wstring> names;
        ComPointer<IEnumPins> pins;
        EXPECT_HR(S_OK, holder->EnumPins(pins.Receive()));
        ComPointer<IPin> each;
        // Asks for one pin at a time, which is why the fetched count may be null; the end of the
        // list answers S_FALSE and stops the loop.
        while (pins->Next(1, each.Receive(), nullptr) == S_OK) {
            PIN_INFO info{};
            each->QueryPinInfo(&info);
            ComPointer<IBaseFilter> infoFilter(info.pFilter);  // the reference the answer holds
            EXPECT_EQ(info.dir, PINDIR_OUTPUT);
            names.push_back(info.achName);
        }
        return names;
    }

    ComPointer<IBaseFilter> holder;
    TestReaderFilter* filter = nullptr;
    // Lives as long as the filter does, since a reference taken on the pin is counted on the
    // filter.
    IPin* pin = nullptr;
    ComPointer<IBaseFilter> downstreamHolder;
    test::TestFilter* downstream = nullptr;
};

TEST_F(AsyncReaderFilterTest, ClassIdAndTheOnePin) {
    CLSID id{};
    EXPECT_HR(S_OK, holder->GetClassID(&id));
    EXPECT_TRUE(id == CLSID_AsyncReader);

    EXPECT_EQ(PinNames(), std::vector<std::wstring>{L"Output"}) << "before a type is loaded";
    // Loading a type must change what the pin offers, not the set of pins or their names.
    filter->SetLoadedMediaType(StreamType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi));
    EXPECT_EQ(PinNames(), std::vector<std::wstring>{L"Output"}) << "after";

    EXPECT_EQ(filter->PinCount(), 1);
    EXPECT_EQ(filter->PinAt(0), &filter->OutputPin());
    // 1 and -1 are the indexes on either side of the only valid one; both give null instead of
    // reading out of range.
    EXPECT_EQ(filter->PinAt(1), nullptr);
    EXPECT_EQ(filter->PinAt(-1), nullptr);
    EXPECT_EQ(filter->SetupData(), nullptr);

    ComPointer<IPin> found;
    EXPECT_HR(S_OK, holder->FindPin(L"Output", found.Receive()));
    EXPECT_EQ(found.Get(), pin);
    // Pin names are matched with regard to case, so "output" does not find "Output".
    EXPECT_HR(VFW_E_NOT_FOUND, holder->FindPin(L"output", found.Receive()));
    EXPECT_HR(E_NOTIMPL, pin->QueryInternalConnections(nullptr, nullptr));

    // The pin's references are the filter's.
    const LONG before = filter->ReferenceCount();
    ComPointer<IAsyncReader> reader;
    ASSERT_HR(S_OK, pin->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid()));
    // Exactly one more: the interface pointer in reader is a reference on the filter itself, which
    // therefore outlives any user of its pin.
    EXPECT_EQ(filter->ReferenceCount(), before + 1);
    ComPointer<IPin> back;
    EXPECT_HR(S_OK, reader->QueryInterface(IID_IPin, back.ReceiveVoid()));
    EXPECT_EQ(back.Get(), pin);
    EXPECT_HR(E_POINTER, pin->QueryInterface(IID_IAsyncReader, nullptr));
}

// Index 0 is the loaded type, any index past it ends the list with a success code, and a negative
// index is an error. The enumerator is built on the same rule, so it yields one type and then
// S_FALSE.
TEST_F(AsyncReaderFilterTest, ProposesTheLoadedTypeOnly) {
    ReaderOutputPin& output = filter->OutputPin();
    MediaTypeValue proposed;
    EXPECT_HR(E_INVALIDARG, output.ProposeMediaType(-1, &proposed));
    EXPECT_HR(VFW_S_NO_MORE_ITEMS, output.ProposeMediaType(1, &proposed));
    filter->SetLoadedMediaType(StreamType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM));
    EXPECT_HR(S_OK, output.ProposeMediaType(0, &proposed));
    EXPECT_TRUE(proposed.majortype == MEDIATYPE_Stream);
    EXPECT_TRUE(proposed.subtype == MEDIASUBTYPE_MPEG2_PROGRAM);

    ComPointer<IEnumMediaTypes> types;
    ASSERT_HR(S_OK, pin->EnumMediaTypes(types.Receive()));
    TaskMediaTypePointer first;
    ULONG fetched = 0;
    EXPECT_HR(S_OK, types->Next(1, first.Receive(), &fetched));
    EXPECT_TRUE(first->subtype == MEDIASUBTYPE_MPEG2_PROGRAM);
    TaskMediaTypePointer second;
    EXPECT_HR(S_FALSE, types->Next(1, second.Receive(), &fetched));
}

// The major type must match in every case, while the subtype counts only once one is loaded. With
// GUID_NULL loaded, an AVI stream passes; with MPEG-2 program loaded against AVI, it fails.
TEST_F(AsyncReaderFilterTest, TypeCheckComparesMajorTypeAndLoadedSubtype) {
    struct TypeCase {
        const char* name;
        GUID loadedSubtype;
        GUID major, subtype;
        HRESULT expected;
    };
    const TypeCase cases[] = {
        {"nothing loaded, any stream subtype", GUID_NULL, MEDIATYPE_Stream, MEDIASUBTYPE_Avi, S_OK},
        {"nothing loaded, no subtype", GUID_NULL, MEDIATYPE_Stream, GUID_NULL, S_OK},
        {"nothing loaded, another major type", GUID_NULL, MEDIATYPE_Video, MEDIASUBTYPE_Avi, S_FALSE},
        {"loaded, the same subtype", MEDIASUBTYPE_Avi, MEDIATYPE_Stream, MEDIASUBTYPE_Avi, S_OK},
        {"loaded, another subtype", MEDIASUBTYPE_Avi, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, S_FALSE},
        {"loaded, another major type", MEDIASUBTYPE_Avi, MEDIATYPE_Video, MEDIASUBTYPE_Avi, S_FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the loaded type, so no case depends on the one before it.
        filter->SetLoadedMediaType(StreamType(MEDIATYPE_Stream, c.loadedSubtype));
        AM_MEDIA_TYPE offered = StreamType(c.major, c.subtype);
        // The internal check and the public QueryAccept must agree, and a mismatch is S_FALSE, not
        // a failure code.
        EXPECT_HR(c.expected, filter->OutputPin().VerifyMediaType(&offered));
        EXPECT_HR(c.expected, pin->QueryAccept(&offered));
    }
}

TEST_F(AsyncReaderFilterTest, ConnectsOnlyToAPullingPinAndOnlyWhileStopped) {
    filter->SetLoadedMediaType(StreamType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi));
    // The flag tells whether the new input pin pulls its data. The reader only serves pulling
    // pins, so the other kind is refused for want of a transport.
    IPin* pushing = test::AddInputPin(downstream, false);
    IPin* pulling = test::AddInputPin(downstream, true);

    EXPECT_HR(VFW_E_NO_TRANSPORT, pin->Connect(pushing, nullptr));
    ComPointer<IPin> peer;
    EXPECT_HR(VFW_E_NOT_CONNECTED, pin->ConnectedTo(peer.Receive()));
    EXPECT_HR(VFW_E_NOT_CONNECTED, pushing->ConnectedTo(peer.Receive())) << "the peer was let go";

    EXPECT_HR(S_OK, pin->Connect(pulling, nullptr));
    EXPECT_HR(S_OK, pin->ConnectedTo(peer.Receive()));
    EXPECT_EQ(peer.Get(), pulling);
    AM_MEDIA_TYPE agreed{};
    EXPECT_HR(S_OK, pin->ConnectionMediaType(&agreed));
    EXPECT_TRUE(agreed.subtype == MEDIASUBTYPE_Avi);
    // ConnectionMediaType fills the caller's structure with a copy, whose contents the caller has
    // to free.
    ReleaseMediaTypeContents(agreed);
    EXPECT_HR(VFW_E_ALREADY_CONNECTED, pin->Connect(pulling, nullptr));

    ASSERT_HR(S_OK, holder->Run(0));
    EXPECT_HR(VFW_E_NOT_STOPPED, pin->Disconnect());
    ASSERT_HR(S_OK, holder->Stop());
    EXPECT_HR(S_OK, pin->Disconnect());
    // The reader's Disconnect does not undo the peer's side, so the input pin is disconnected as
    // well.
    EXPECT_HR(S_OK, pulling->Disconnect());
    // Disconnecting an unconnected pin is harmless and says so with S_FALSE.
    EXPECT_HR(S_FALSE, pin->Disconnect());

    ASSERT_HR(S_OK, holder->Run(0));
    EXPECT_HR(VFW_E_NOT_STOPPED, pin->Connect(pulling, nullptr));
    // Paused counts as not stopped, just like running.
    ASSERT_HR(S_OK, holder->Pause());
    EXPECT_HR(VFW_E_NOT_STOPPED, pin->Connect(pulling, nullptr));
    ASSERT_HR(S_OK, holder->Stop());

    // The pulling pin's earlier request does not carry over to a new attempt.
    EXPECT_HR(VFW_E_NO_TRANSPORT, pin->Connect(pushing, nullptr));
    EXPECT_HR(E_POINTER, pin->Connect(nullptr, nullptr));
}

// A derived filter that puts its own step in front of every connection.
class GatedReaderFilter : public TestReaderFilter {
public:
    GatedReaderFilter() : TestReaderFilter(100) {}
    // Counts the call before looking at the gate, so refused attempts are counted too; past the
    // gate the base class makes the connection.
    HRESULT ConnectOutput(IPin* receiver, const AM_MEDIA_TYPE* type) override {
        ++attempts;
        if (refuse) return E_ACCESSDENIED;
        return TestReaderFilter::ConnectOutput(receiver, type);
    }
    int attempts = 0;
    bool refuse = true;
};

// Connect has to go through the virtual ConnectOutput and return its refusal unchanged. One
// refused and one successful Connect give two attempts, so the step runs once per call.
TEST_F(AsyncReaderFilterTest, ConnectGoesThroughConnectOutput) {
    auto* gated = new GatedReaderFilter;
    ComPointer<IBaseFilter> gatedHolder;
    // This query gives gatedHolder the reference that keeps the new filter alive.
    gated->OwnQueryInterface(IID_IBaseFilter, gatedHolder.ReceiveVoid());
    gated->SetLoadedMediaType(StreamType(MEDIATYPE_Stream, GUID_NULL));
    IPin* pulling = test::AddInputPin(downstream, true);
    IPin* output = gated->OutputPin().AsPin();
    EXPECT_HR(E_ACCESSDENIED, output->Connect(pulling, nullptr));
    gated->refuse = false;
    EXPECT_HR(S_OK, output->Connect(pulling, nullptr));
    EXPECT_EQ(gated->attempts, 2);
    // Connected pins hold references to each other, so both ends are released before gatedHolder
    // goes.
    output->Disconnect();
    pulling->Disconnect();
}

TEST_F(AsyncReaderFilterTest, DestroyingWithRequestsOutstandingEndsTheEngine) {
    ComPointer<IAsyncReader> reader;
    ASSERT_HR(S_OK, pin->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid()));
    test::OwnAllocator samples;
    ASSERT_HR(S_OK, samples.Configure(3, 100));
    // Declared after samples, so the samples return to their allocator before it is decommitted.
    std::vector<ComPointer<IMediaSample>> out;
    for (int i = 0; i < 3; ++i) {
        out.push_back(samples.Take());
        // A request's times state a byte range scaled by UnitsPerByte: for i = 1 they cover bytes
        // 100 to 200.
        REFERENCE_TIME start = i * 100 * ReaderOutputPin::UnitsPerByte;
        REFERENCE_TIME stop = start + 100 * ReaderOutputPin::UnitsPerByte;
        out.back()->SetTime(&start, &stop);
        ASSERT_HR(S_OK, reader->Request(out.back().Get(), i));
    }
    // The downstream filter stops pulling and lets go: the last release
    // shuts the engine down with requests never collected.
    reader.Reset();
    // The last reference only because reader, which also counts on the filter, was reset first.
    holder.Reset();
    filter = nullptr;
    for (auto& sample : out) EXPECT_EQ(sample->GetSize(), 100) << "the samples are untouched";
}

}  // namespace
}  // namespace qm
