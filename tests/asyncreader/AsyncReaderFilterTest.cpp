#include <string>

#include <gtest/gtest.h>

#include "asyncreader/AsyncReaderFilter.h"
#include "framework/ComPointer.h"
#include "framework/MediaTypeValue.h"
#include "source/MediaSubtypes.h"
#include "tests/asyncreader/AllocatorTestSupport.h"
#include "tests/asyncreader/TestReaderFilter.h"
#include "tests/com/support/ComTest.h"

namespace qm {
namespace {

using test::TestReaderFilter;

// A type without a format block: a plain structure owns nothing.
AM_MEDIA_TYPE StreamType(const GUID& major, const GUID& subtype) {
    AM_MEDIA_TYPE type{};
    type.majortype = major;
    type.subtype = subtype;
    type.bTemporalCompression = TRUE;
    return type;
}

class AsyncReaderFilterTest : public test::ComTest {
protected:
    void SetUp() override {
        test::ComTest::SetUp();
        filter = TestReaderFilter::Create(1000, holder);
        pin = filter->OutputPin().AsPin();
        downstream = test::TestFilter::Create(downstreamHolder);
    }
    void TearDown() override {
        downstreamHolder.Reset();
        holder.Reset();
        test::ComTest::TearDown();
    }

    std::vector<std::wstring> PinNames() {
        std::vector<std::wstring> names;
        ComPointer<IEnumPins> pins;
        EXPECT_EQ(holder->EnumPins(pins.Receive()), S_OK);
        ComPointer<IPin> each;
        while (pins->Next(1, each.Receive(), nullptr) == S_OK) {
            PIN_INFO info{};
            each->QueryPinInfo(&info);
            if (info.pFilter != nullptr) info.pFilter->Release();
            EXPECT_EQ(info.dir, PINDIR_OUTPUT);
            names.push_back(info.achName);
        }
        return names;
    }

    ComPointer<IBaseFilter> holder;
    TestReaderFilter* filter = nullptr;
    IPin* pin = nullptr;
    ComPointer<IBaseFilter> downstreamHolder;
    test::TestFilter* downstream = nullptr;
};

TEST_F(AsyncReaderFilterTest, ClassIdAndTheOnePin) {
    CLSID id{};
    EXPECT_EQ(holder->GetClassID(&id), S_OK);
    EXPECT_TRUE(id == CLSID_AsyncReader);

    EXPECT_EQ(PinNames(), std::vector<std::wstring>{L"Output"}) << "before a type is loaded";
    filter->SetLoadedMediaType(StreamType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi));
    EXPECT_EQ(PinNames(), std::vector<std::wstring>{L"Output"}) << "after";

    EXPECT_EQ(filter->PinCount(), 1);
    EXPECT_EQ(filter->PinAt(0), &filter->OutputPin());
    EXPECT_EQ(filter->PinAt(1), nullptr);
    EXPECT_EQ(filter->PinAt(-1), nullptr);
    EXPECT_EQ(filter->SetupData(), nullptr);

    ComPointer<IPin> found;
    EXPECT_EQ(holder->FindPin(L"Output", found.Receive()), S_OK);
    EXPECT_EQ(found.Get(), pin);
    EXPECT_EQ(holder->FindPin(L"output", found.Receive()), VFW_E_NOT_FOUND);
    EXPECT_EQ(pin->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);

    // The pin's references are the filter's.
    const LONG before = filter->ReferenceCount();
    ComPointer<IAsyncReader> reader;
    ASSERT_EQ(pin->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid()), S_OK);
    EXPECT_EQ(filter->ReferenceCount(), before + 1);
    ComPointer<IPin> back;
    EXPECT_EQ(reader->QueryInterface(IID_IPin, back.ReceiveVoid()), S_OK);
    EXPECT_EQ(back.Get(), pin);
    EXPECT_EQ(pin->QueryInterface(IID_IAsyncReader, nullptr), E_POINTER);
}

TEST_F(AsyncReaderFilterTest, ProposesTheLoadedTypeOnly) {
    ReaderOutputPin& output = filter->OutputPin();
    MediaTypeValue proposed;
    EXPECT_EQ(output.ProposeMediaType(-1, &proposed), E_INVALIDARG);
    EXPECT_EQ(output.ProposeMediaType(1, &proposed), VFW_S_NO_MORE_ITEMS);
    filter->SetLoadedMediaType(StreamType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM));
    EXPECT_EQ(output.ProposeMediaType(0, &proposed), S_OK);
    EXPECT_TRUE(proposed.majortype == MEDIATYPE_Stream);
    EXPECT_TRUE(proposed.subtype == MEDIASUBTYPE_MPEG2_PROGRAM);

    ComPointer<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(types.Receive()), S_OK);
    TaskMediaTypePointer first;
    ULONG fetched = 0;
    EXPECT_EQ(types->Next(1, first.Receive(), &fetched), S_OK);
    EXPECT_TRUE(first->subtype == MEDIASUBTYPE_MPEG2_PROGRAM);
    TaskMediaTypePointer second;
    EXPECT_EQ(types->Next(1, second.Receive(), &fetched), S_FALSE);
}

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
        {"nothing loaded, another major type", GUID_NULL, MEDIATYPE_Video, MEDIASUBTYPE_Avi,
         S_FALSE},
        {"loaded, the same subtype", MEDIASUBTYPE_Avi, MEDIATYPE_Stream, MEDIASUBTYPE_Avi, S_OK},
        {"loaded, another subtype", MEDIASUBTYPE_Avi, MEDIATYPE_Stream,
         MEDIASUBTYPE_MPEG2_PROGRAM, S_FALSE},
        {"loaded, another major type", MEDIASUBTYPE_Avi, MEDIATYPE_Video, MEDIASUBTYPE_Avi,
         S_FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        filter->SetLoadedMediaType(StreamType(MEDIATYPE_Stream, c.loadedSubtype));
        AM_MEDIA_TYPE offered = StreamType(c.major, c.subtype);
        EXPECT_EQ(filter->OutputPin().VerifyMediaType(&offered), c.expected);
        EXPECT_EQ(pin->QueryAccept(&offered), c.expected);
    }
}

TEST_F(AsyncReaderFilterTest, ConnectsOnlyToAPullingPinAndOnlyWhileStopped) {
    filter->SetLoadedMediaType(StreamType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi));
    IPin* pushing = test::AddInputPin(downstream, false);
    IPin* pulling = test::AddInputPin(downstream, true);

    EXPECT_EQ(pin->Connect(pushing, nullptr), VFW_E_NO_TRANSPORT);
    ComPointer<IPin> peer;
    EXPECT_EQ(pin->ConnectedTo(peer.Receive()), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(pushing->ConnectedTo(peer.Receive()), VFW_E_NOT_CONNECTED) << "the peer was let go";

    EXPECT_EQ(pin->Connect(pulling, nullptr), S_OK);
    EXPECT_EQ(pin->ConnectedTo(peer.Receive()), S_OK);
    EXPECT_EQ(peer.Get(), pulling);
    AM_MEDIA_TYPE agreed{};
    EXPECT_EQ(pin->ConnectionMediaType(&agreed), S_OK);
    EXPECT_TRUE(agreed.subtype == MEDIASUBTYPE_Avi);
    ReleaseMediaTypeContents(agreed);
    EXPECT_EQ(pin->Connect(pulling, nullptr), VFW_E_ALREADY_CONNECTED);

    ASSERT_EQ(holder->Run(0), S_OK);
    EXPECT_EQ(pin->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(holder->Stop(), S_OK);
    EXPECT_EQ(pin->Disconnect(), S_OK);
    EXPECT_EQ(pulling->Disconnect(), S_OK);
    EXPECT_EQ(pin->Disconnect(), S_FALSE);

    ASSERT_EQ(holder->Run(0), S_OK);
    EXPECT_EQ(pin->Connect(pulling, nullptr), VFW_E_NOT_STOPPED);
    ASSERT_EQ(holder->Pause(), S_OK);
    EXPECT_EQ(pin->Connect(pulling, nullptr), VFW_E_NOT_STOPPED);
    ASSERT_EQ(holder->Stop(), S_OK);

    // The pulling pin's earlier request does not carry over to a new attempt.
    EXPECT_EQ(pin->Connect(pushing, nullptr), VFW_E_NO_TRANSPORT);
    EXPECT_EQ(pin->Connect(nullptr, nullptr), E_POINTER);
}

// A derived filter that puts its own step in front of every connection.
class GatedReaderFilter : public TestReaderFilter {
public:
    GatedReaderFilter() : TestReaderFilter(100) {}
    HRESULT ConnectOutput(IPin* receiver, const AM_MEDIA_TYPE* type) override {
        ++attempts;
        if (refuse) return E_ACCESSDENIED;
        return TestReaderFilter::ConnectOutput(receiver, type);
    }
    int attempts = 0;
    bool refuse = true;
};

TEST_F(AsyncReaderFilterTest, ConnectGoesThroughConnectOutput) {
    auto* gated = new GatedReaderFilter;
    ComPointer<IBaseFilter> gatedHolder;
    gated->OwnQueryInterface(IID_IBaseFilter, gatedHolder.ReceiveVoid());
    gated->SetLoadedMediaType(StreamType(MEDIATYPE_Stream, GUID_NULL));
    IPin* pulling = test::AddInputPin(downstream, true);
    IPin* output = gated->OutputPin().AsPin();
    EXPECT_EQ(output->Connect(pulling, nullptr), E_ACCESSDENIED);
    gated->refuse = false;
    EXPECT_EQ(output->Connect(pulling, nullptr), S_OK);
    EXPECT_EQ(gated->attempts, 2);
    output->Disconnect();
    pulling->Disconnect();
}

TEST_F(AsyncReaderFilterTest, DestroyingWithRequestsOutstandingEndsTheEngine) {
    ComPointer<IAsyncReader> reader;
    ASSERT_EQ(pin->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid()), S_OK);
    test::OwnAllocator samples;
    ASSERT_EQ(samples.Configure(3, 100), S_OK);
    std::vector<ComPointer<IMediaSample>> out;
    for (int i = 0; i < 3; ++i) {
        out.push_back(samples.Take());
        REFERENCE_TIME start = i * 100 * ReaderOutputPin::UnitsPerByte;
        REFERENCE_TIME stop = start + 100 * ReaderOutputPin::UnitsPerByte;
        out.back()->SetTime(&start, &stop);
        ASSERT_EQ(reader->Request(out.back().Get(), i), S_OK);
    }
    // The downstream filter stops pulling and lets go: the last release
    // shuts the engine down with requests never collected.
    reader.Reset();
    holder.Reset();
    filter = nullptr;
    for (auto& sample : out) EXPECT_EQ(sample->GetSize(), 100) << "the samples are untouched";
}

}  // namespace
}  // namespace qm
