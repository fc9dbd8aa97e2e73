#include "framework/PinBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/ComPointer.h"
#include "framework/MediaTypeValue.h"
#include "framework/TaskMemory.h"
#include "tests/com/support/ComTest.h"
#include "tests/com/support/TestFilter.h"
#include "tests/com/support/TestMediaTypes.h"

namespace qm::test {
namespace {

using Log = std::vector<std::string>;

// An upstream filter with an output pin and a downstream one with an input pin.
class PinBaseTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        source = TestFilter::Create(sourceHolder);
        sink = TestFilter::Create(sinkHolder);
        out = source->AddPin(L"Out", PINDIR_OUTPUT);
        in = sink->AddPin(L"In", PINDIR_INPUT);
    }
    void TearDown() override {
        for (TestFilter* filter : {source, sink}) {
            if (filter == nullptr) continue;
            filter->SetState(State_Stopped);
            for (auto& pin : filter->pins) {
                pin->releaseResult = S_OK;
                pin->Disconnect();
            }
        }
        sourceHolder.Reset();
        sinkHolder.Reset();
        ComTest::TearDown();
    }

    void ClearLogs() {
        out->ClearLog();
        in->ClearLog();
    }

    void ExpectNotConnected() {
        ComPointer<IPin> peer;
        EXPECT_EQ(out->ConnectedTo(peer.Receive()), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(peer.Get(), nullptr);
        EXPECT_EQ(in->ConnectedTo(peer.Receive()), VFW_E_NOT_CONNECTED);
    }

    // The subtype number both pins agree on, 0 when they are not connected.
    uint32_t AgreedSubtype() {
        MediaTypeValue a, b;
        if (out->ConnectionMediaType(&a) != S_OK || in->ConnectionMediaType(&b) != S_OK) return 0;
        EXPECT_EQ(a.subtype, b.subtype);
        return SubtypeNumber(a.subtype);
    }

    ComPointer<IBaseFilter> sourceHolder, sinkHolder;
    TestFilter* source = nullptr;
    TestFilter* sink = nullptr;
    TestPin* out = nullptr;
    TestPin* in = nullptr;
};

TEST_F(PinBaseTest, ConnectRefusalsBeforeNegotiating) {
    EXPECT_EQ(out->Connect(nullptr, nullptr), E_POINTER);

    for (FILTER_STATE state : {State_Paused, State_Running}) {
        source->SetState(state);
        EXPECT_EQ(out->Connect(in, nullptr), VFW_E_NOT_STOPPED) << state;
        source->SetState(State_Stopped);
        sink->SetState(state);
        in->acceptAll = out->acceptAll = true;
        out->proposed = {1};
        // The receiving filter refuses in its ReceiveConnection.
        EXPECT_EQ(out->Connect(in, nullptr), VFW_E_NOT_STOPPED) << state;
        sink->SetState(State_Stopped);
    }
    ExpectNotConnected();

    ASSERT_EQ(out->Connect(in, nullptr), S_OK);
    EXPECT_EQ(out->Connect(in, nullptr), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(in->ReceiveConnection(out, &out->ConnectionType()), VFW_E_ALREADY_CONNECTED);
}

TEST_F(PinBaseTest, NegotiationTriesTheReceiversTypesThenItsOwn) {
    in->proposed = {1, 2};
    out->proposed = {3, 4, 5};
    out->accepted = {2, 4, 5};
    in->accepted = {5};
    ASSERT_EQ(out->Connect(in, nullptr), S_OK);
    EXPECT_EQ(AgreedSubtype(), 5u);
    // 1 and 3 refused by the connecting pin; 2 and 4 by the receiver.
    EXPECT_EQ(out->log, (Log{"Verify 1", "Release", "Verify 2", "Record 2", "Release", "Verify 3",
                             "Release", "Verify 4", "Record 4", "Release", "Verify 5", "Record 5",
                             "Finalize"}));
    EXPECT_EQ(in->log,
              (Log{"Verify 2", "Release", "Verify 4", "Release", "Verify 5", "Record 5", "Finalize"}));

    ComPointer<IPin> peer;
    ASSERT_EQ(out->ConnectedTo(peer.Receive()), S_OK);
    EXPECT_EQ(peer.Get(), in->AsPin());
    ASSERT_EQ(in->ConnectedTo(peer.Receive()), S_OK);
    EXPECT_EQ(peer.Get(), out->AsPin());
}

TEST_F(PinBaseTest, PartialTypeLimitsTheCandidates) {
    in->proposed = {1, {2, 2}, 3, {4, 2}};
    out->acceptAll = true;
    in->accepted = {{4, 2}};
    MediaTypeValue pattern;
    pattern.majortype = TestMajor(2);
    ASSERT_EQ(out->Connect(in, &pattern), S_OK);
    EXPECT_EQ(AgreedSubtype(), 4u);
    EXPECT_EQ(out->log, (Log{"Verify 2", "Record 2", "Release", "Verify 4", "Record 4", "Finalize"}));
}

TEST_F(PinBaseTest, PartialTypeThatNothingFitsTriesNothing) {
    in->proposed = {1, 3};
    out->proposed = {5};
    out->acceptAll = in->acceptAll = true;
    MediaTypeValue pattern;
    pattern.majortype = TestMajor(2);
    EXPECT_EQ(out->Connect(in, &pattern), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_EQ(out->log, (Log{"Release"}));
    EXPECT_TRUE(in->log.empty());
    ExpectNotConnected();
}

TEST_F(PinBaseTest, CompleteTypeRefusedByTheConnectingPin) {
    struct Case {
        HRESULT verdict;
        HRESULT expected;
    };
    // Success codes and plain refusals say "not accepted"; a telling failure stays.
    const Case cases[] = {
        {S_FALSE, VFW_E_TYPE_NOT_ACCEPTED},
        {E_FAIL, VFW_E_TYPE_NOT_ACCEPTED},
        {E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED},
        {VFW_E_NO_TRANSPORT, VFW_E_NO_TRANSPORT},
        {E_OUTOFMEMORY, E_OUTOFMEMORY},
    };
    in->acceptAll = true;
    MediaTypeValue type;
    FillTestType(type, 7);
    for (const Case& c : cases) {
        ClearLogs();
        out->refusal = c.verdict;
        EXPECT_EQ(out->Connect(in, &type), c.expected) << std::hex << c.verdict;
        EXPECT_EQ(out->log, (Log{"Verify 7", "Release", "Release"})) << std::hex << c.verdict;
        EXPECT_TRUE(in->log.empty());
        ExpectNotConnected();
    }
}

TEST_F(PinBaseTest, AllRefusedOrOneTellingFailure) {
    in->proposed = {1, 2};
    out->proposed = {3};
    out->acceptAll = true;
    in->refusal = E_FAIL;
    EXPECT_EQ(out->Connect(in, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    ExpectNotConnected();

    // The connecting pin's last step refuses type 2 with a telling failure;
    // the receiver accepted it, so it is told to disconnect.
    in->accepted = {2};
    out->finalizeResult = VFW_E_NO_TRANSPORT;
    out->finalizeFailsFor = 2;
    ClearLogs();
    EXPECT_EQ(out->Connect(in, nullptr), VFW_E_NO_TRANSPORT);
    EXPECT_EQ(in->log, (Log{"Verify 1", "Release", "Verify 2", "Record 2", "Finalize", "Release",
                            "Verify 3", "Release"}));
    ExpectNotConnected();

    // A later pass that finds nothing does not hide the telling failure of an
    // earlier one.
    in->proposed = {2};
    out->proposed = {};
    EXPECT_EQ(out->Connect(in, nullptr), VFW_E_NO_TRANSPORT);
}

TEST_F(PinBaseTest, ReceiveConnectionChecks) {
    MediaTypeValue type;
    FillTestType(type, 1);
    EXPECT_EQ(in->ReceiveConnection(nullptr, &type), E_POINTER);
    EXPECT_EQ(in->ReceiveConnection(out, nullptr), E_POINTER);

    TestPin* otherIn = source->AddPin(L"Other in", PINDIR_INPUT);
    in->acceptAll = true;
    EXPECT_EQ(in->ReceiveConnection(otherIn, &type), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(in->log, (Log{"Release"}));

    in->acceptAll = false;
    in->refusal = E_INVALIDARG;
    EXPECT_EQ(in->ReceiveConnection(out, &type), VFW_E_TYPE_NOT_ACCEPTED);

    // A failure of the last step leaves the pin without a peer, and the
    // connecting pin's reference is given back.
    in->acceptAll = true;
    in->finalizeResult = E_UNEXPECTED;
    ULONG before = sourceHolder->AddRef() - 1;
    sourceHolder->Release();
    in->ClearLog();
    EXPECT_EQ(in->ReceiveConnection(out, &type), E_UNEXPECTED);
    EXPECT_EQ(in->log, (Log{"Verify 1", "Record 1", "Finalize", "Release"}));
    EXPECT_EQ(sourceHolder->AddRef() - 1, before);
    sourceHolder->Release();
    ExpectNotConnected();

    // Both pins of one filter, same direction, through Connect.
    EXPECT_EQ(out->Connect(source->AddPin(L"Twin", PINDIR_OUTPUT), &type), VFW_E_INVALID_DIRECTION);
}

TEST_F(PinBaseTest, DisconnectRules) {
    EXPECT_EQ(out->Disconnect(), S_FALSE);
    in->acceptAll = out->acceptAll = true;
    out->proposed = {1};
    ASSERT_EQ(out->Connect(in, nullptr), S_OK);

    source->SetState(State_Running);
    EXPECT_EQ(out->Disconnect(), VFW_E_NOT_STOPPED);
    source->SetState(State_Stopped);

    out->releaseResult = E_UNEXPECTED;
    EXPECT_EQ(out->Disconnect(), E_UNEXPECTED);
    EXPECT_TRUE(out->IsConnected());
    out->releaseResult = S_OK;

    EXPECT_EQ(out->Disconnect(), S_OK);
    EXPECT_FALSE(out->IsConnected());
    EXPECT_TRUE(in->IsConnected()) << "the peer is not told";
    EXPECT_EQ(in->Disconnect(), S_OK);
    EXPECT_EQ(SubtypeNumber(out->ConnectionType().subtype), 1u) << "the last type is kept";
}

TEST_F(PinBaseTest, ConnectionMediaTypeCopiesOrResets) {
    EXPECT_EQ(out->ConnectionMediaType(nullptr), E_POINTER);
    AM_MEDIA_TYPE seen;
    std::memset(&seen, 0xAB, sizeof seen);
    EXPECT_EQ(out->ConnectionMediaType(&seen), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(seen.majortype, GUID_NULL);
    EXPECT_EQ(seen.cbFormat, 0u);
    EXPECT_EQ(seen.pbFormat, nullptr);
    EXPECT_EQ(seen.pUnk, nullptr);
    EXPECT_TRUE(seen.bFixedSizeSamples);
    EXPECT_EQ(seen.lSampleSize, 1u);

    // A type with a format block: the caller gets its own copy.
    MediaTypeValue type;
    FillTestType(type, 6);
    type.cbFormat = 12;
    type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(12));
    std::memset(type.pbFormat, 0x5A, 12);
    in->acceptAll = out->acceptAll = true;
    ASSERT_EQ(out->Connect(in, &type), S_OK);
    MediaTypeValue copy;
    ASSERT_EQ(in->ConnectionMediaType(&copy), S_OK);
    EXPECT_EQ(copy.subtype, TestSubtype(6));
    ASSERT_EQ(copy.cbFormat, 12u);
    EXPECT_NE(copy.pbFormat, in->ConnectionType().pbFormat);
    EXPECT_EQ(copy.pbFormat[11], 0x5A);
}

TEST_F(PinBaseTest, LongNamesAndIds) {
    std::wstring longName(200, L'p');
    longName[126] = L'x';
    longName[127] = L'y';
    TestPin* pin = source->AddPin(longName.c_str(), PINDIR_OUTPUT);

    PIN_INFO info;
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.achName), longName.substr(0, 127));
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(info.pFilter, source->AsBaseFilter());
    info.pFilter->Release();

    LPWSTR id = nullptr;
    ASSERT_EQ(pin->QueryId(&id), S_OK);
    TaskMemory<WCHAR> idOwner(id);
    EXPECT_EQ(std::wstring(id), longName);

    EXPECT_EQ(pin->QueryPinInfo(nullptr), E_POINTER);
    EXPECT_EQ(pin->QueryId(nullptr), E_POINTER);
    PIN_DIRECTION direction;
    EXPECT_EQ(in->QueryDirection(nullptr), E_POINTER);
    EXPECT_EQ(in->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_INPUT);

    Spy().FailAllocationAfter(0);
    id = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(pin->QueryId(&id), E_OUTOFMEMORY);
    EXPECT_EQ(id, nullptr);

    // A pin without a name answers with an empty name and has no id.
    TestPin* nameless = source->AddPin(nullptr, PINDIR_OUTPUT);
    ASSERT_EQ(nameless->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    info.pFilter->Release();
    EXPECT_EQ(nameless->QueryId(&id), E_POINTER);
}

TEST_F(PinBaseTest, QueryAcceptAndDefaultAnswers) {
    MediaTypeValue type;
    FillTestType(type, 2);
    in->accepted = {2};
    EXPECT_EQ(in->QueryAccept(&type), S_OK);
    in->accepted = {};
    for (HRESULT refusal : {E_FAIL, VFW_E_TYPE_NOT_ACCEPTED, S_FALSE}) {
        in->refusal = refusal;
        EXPECT_EQ(in->QueryAccept(&type), S_FALSE) << std::hex << refusal;
    }
    EXPECT_EQ(in->QueryAccept(nullptr), E_POINTER);

    EXPECT_EQ(in->EndOfStream(), S_OK);
    EXPECT_EQ(in->SegmentStop(), 0x7FFFFFFFFFFFFFFFLL);
    EXPECT_EQ(in->NewSegment(10, 20, 0.5), S_OK);
    EXPECT_EQ(in->SegmentStart(), 10);
    EXPECT_EQ(in->SegmentStop(), 20);
    EXPECT_EQ(in->SegmentRate(), 0.5);

    ComPointer<IQualityControl> quality;
    ASSERT_EQ(in->QueryInterface(IID_IQualityControl, quality.ReceiveVoid()), S_OK);
    Quality note{};
    EXPECT_EQ(quality->Notify(nullptr, note), E_NOTIMPL);
    EXPECT_EQ(quality->SetSink(quality.Get()), S_OK);
    EXPECT_EQ(in->QualitySink(), quality.Get());
    EXPECT_EQ(quality->SetSink(nullptr), S_OK);
}

TEST_F(PinBaseTest, PinReferencesAreTheFiltersReferences) {
    ULONG filterCount = sinkHolder->AddRef();
    sinkHolder->Release();
    EXPECT_EQ(in->AddRef(), filterCount);
    EXPECT_EQ(in->ReferenceCount(), 0) << "a pin has no count of its own";
    EXPECT_EQ(in->Release(), filterCount - 1);

    ComPointer<IUnknown> unknown;
    ASSERT_EQ(in->QueryInterface(IID_IUnknown, unknown.ReceiveVoid()), S_OK);
    ComPointer<IPin> pin;
    ASSERT_EQ(unknown->QueryInterface(IID_IPin, pin.ReceiveVoid()), S_OK);
    EXPECT_EQ(pin.Get(), in->AsPin());
    void* none = nullptr;
    EXPECT_EQ(in->QueryInterface(IID_IBaseFilter, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    unknown.Reset();

    // The last reference to the filter, held through its pin, destroys both.
    sinkHolder.Reset();
    EXPECT_EQ(objectCount, 4) << "two filters, two pins";
    pin.Reset();
    EXPECT_EQ(objectCount, 2);
    sink = nullptr;
    in = nullptr;
    sourceHolder.Reset();
    source = nullptr;
    EXPECT_EQ(objectCount, 0);
}

TEST_F(PinBaseTest, PinDestroyedWhileConnectedReleasesItsPeer) {
    in->acceptAll = out->acceptAll = true;
    out->proposed = {1};
    ASSERT_EQ(out->Connect(in, nullptr), S_OK);
    // Only the downstream side lets go, as a graph that disconnects one pin.
    ASSERT_EQ(in->Disconnect(), S_OK);
    ULONG sinkCount = sinkHolder->AddRef() - 1;
    sinkHolder->Release();
    EXPECT_EQ(sinkCount, 2u) << "the holder and the connected output pin";

    sourceHolder.Reset();
    source = nullptr;
    out = nullptr;
    EXPECT_EQ(sinkHolder->AddRef(), 2u);
    EXPECT_EQ(sinkHolder->Release(), 1u);
}

}  // namespace
}  // namespace qm::test
