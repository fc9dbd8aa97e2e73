/*
 * Drives two pins directly, without a filter graph, through connecting, refusing, disconnecting
 * and destruction. Connect on the output pin picks candidate types and offers them to the input
 * pin's ReceiveConnection; the test pins log each step and can be told what to propose, accept or
 * fail. The logs thus show the order of negotiation as well as its result. Connected pins hold
 * references to each other's filters, so each test must end with the pins disconnected or the
 * filters already gone.
 */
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
    // Nothing is proposed or accepted yet; each test sets up its own negotiation.
    void SetUp() override {
        ComTest::SetUp();
        source = TestFilter::Create(sourceHolder);
        sink = TestFilter::Create(sinkHolder);
        out = source->AddPin(L"Out", PINDIR_OUTPUT);
        in = sink->AddPin(L"In", PINDIR_INPUT);
    }
    void TearDown() override {
        for (TestFilter* filter : {source, sink}) {
            // Tests that destroy a filter themselves set its pointer to null, so that a dead
            // object is not touched here.
            if (filter == nullptr) continue;
            // Stopping comes first, because a pin refuses to disconnect while its filter is paused
            // or running.
            filter->SetState(State_Stopped);
            for (auto& pin : filter->pins) {
                // A test may have left the pin set to refuse its release. Without this reset the
                // pin would stay connected, and two connected pins keep both filters alive beyond
                // the holders' resets.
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
        EXPECT_HR(VFW_E_NOT_CONNECTED, out->ConnectedTo(peer.Receive()));
        // A refused call must also leave the caller's pointer null, so that there is nothing to
        // release by mistake.
        EXPECT_EQ(peer.Get(), nullptr);
        EXPECT_HR(VFW_E_NOT_CONNECTED, in->ConnectedTo(peer.Receive()));
    }

    // The subtype number both pins agree on, 0 when they are not connected.
    uint32_t AgreedSubtype() {
        // Both values own what they receive and free it on return. The tests number their types
        // from 1, so 0 cannot be mistaken for an agreed type.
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
    EXPECT_HR(E_POINTER, out->Connect(nullptr, nullptr));

    for (FILTER_STATE state : {State_Paused, State_Running}) {
        source->SetState(state);
        // The connecting pin checks its own filter before it looks at types.
        EXPECT_HR(VFW_E_NOT_STOPPED, out->Connect(in, nullptr)) << state;
        source->SetState(State_Stopped);
        sink->SetState(state);
        // The pins must agree on a type here. Otherwise the negotiation would end with "no
        // acceptable types" and never show the receiver's state check.
        in->acceptAll = out->acceptAll = true;
        out->proposed = {1};
        // The receiving filter refuses in its ReceiveConnection.
        EXPECT_HR(VFW_E_NOT_STOPPED, out->Connect(in, nullptr)) << state;
        sink->SetState(State_Stopped);
    }
    ExpectNotConnected();

    ASSERT_HR(S_OK, out->Connect(in, nullptr));
    EXPECT_HR(VFW_E_ALREADY_CONNECTED, out->Connect(in, nullptr));
    // The receiver makes the same check itself, so calling it directly does not get round the
    // rule.
    EXPECT_HR(VFW_E_ALREADY_CONNECTED, in->ReceiveConnection(out, &out->ConnectionType()));
}

// Follows every candidate through both pins. The receiver's proposals, 1 and 2, come before the
// connecting pin's own 3, 4 and 5, and the first type that both accept ends the search.
TEST_F(PinBaseTest, NegotiationTriesTheReceiversTypesThenItsOwn) {
    in->proposed = {1, 2};
    out->proposed = {3, 4, 5};
    out->accepted = {2, 4, 5};
    in->accepted = {5};
    ASSERT_HR(S_OK, out->Connect(in, nullptr));
    EXPECT_EQ(AgreedSubtype(), 5u);
    // 1 and 3 refused by the connecting pin; 2 and 4 by the receiver.
    EXPECT_EQ(out->log, (Log{"Verify 1", "Release", "Verify 2", "Record 2", "Release", "Verify 3", "Release",
                             "Verify 4", "Record 4", "Release", "Verify 5", "Record 5", "Finalize"}));
    // The receiver never sees 1 and 3, since the connecting pin verifies and records a type before
    // offering it. Each refused attempt is closed with a Release on the pins it reached, so the
    // next type starts clean.
    EXPECT_EQ(in->log, (Log{"Verify 2", "Release", "Verify 4", "Release", "Verify 5", "Record 5", "Finalize"}));

    ComPointer<IPin> peer;
    ASSERT_HR(S_OK, out->ConnectedTo(peer.Receive()));
    EXPECT_EQ(peer.Get(), in->AsPin());
    ASSERT_HR(S_OK, in->ConnectedTo(peer.Receive()));
    EXPECT_EQ(peer.Get(), out->AsPin());
}

TEST_F(PinBaseTest, PartialTypeLimitsTheCandidates) {
    // A pair gives the subtype number and then the major type, so {2, 2} and {4, 2} belong to
    // major type 2, while 1 and 3 keep the default one.
    in->proposed = {1, {2, 2}, 3, {4, 2}};
    out->acceptAll = true;
    in->accepted = {{4, 2}};
    MediaTypeValue pattern;
    pattern.majortype = TestMajor(2);
    ASSERT_HR(S_OK, out->Connect(in, &pattern));
    EXPECT_EQ(AgreedSubtype(), 4u);
    // Types 1 and 3 do not fit the pattern and are dropped before Verify. Type 2 fits but the
    // receiver refuses it, which leaves 4.
    EXPECT_EQ(out->log, (Log{"Verify 2", "Record 2", "Release", "Verify 4", "Record 4", "Finalize"}));
}

TEST_F(PinBaseTest, PartialTypeThatNothingFitsTriesNothing) {
    in->proposed = {1, 3};
    out->proposed = {5};
    out->acceptAll = in->acceptAll = true;
    MediaTypeValue pattern;
    pattern.majortype = TestMajor(2);
    EXPECT_HR(VFW_E_NO_ACCEPTABLE_TYPES, out->Connect(in, &pattern));
    // No type was tried, yet a Connect that fails still ends with one Release of its own.
    EXPECT_EQ(out->log, (Log{"Release"}));
    EXPECT_TRUE(in->log.empty());
    ExpectNotConnected();
}

TEST_F(PinBaseTest, CompleteTypeRefusedByTheConnectingPin) {
    // What the pin's check answers, and what Connect should make of it.
    struct Case {
        HRESULT verdict;
        HRESULT expected;
    };
    // Success codes and plain refusals say "not accepted"; a telling failure stays.
    const Case cases[] = {
        {S_FALSE, VFW_E_TYPE_NOT_ACCEPTED},      {E_FAIL, VFW_E_TYPE_NOT_ACCEPTED},
        {E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED}, {VFW_E_NO_TRANSPORT, VFW_E_NO_TRANSPORT},
        {E_OUTOFMEMORY, E_OUTOFMEMORY},
    };
    // The receiver would take anything, so a refusal can only come from the connecting pin.
    in->acceptAll = true;
    MediaTypeValue type;
    FillTestType(type, 7);
    for (const Case& c : cases) {
        ClearLogs();
        out->refusal = c.verdict;
        EXPECT_HR(c.expected, out->Connect(in, &type)) << HresultText(c.verdict);
        // The first Release closes the attempt with type 7, the second the failed Connect as a
        // whole.
        EXPECT_EQ(out->log, (Log{"Verify 7", "Release", "Release"})) << HresultText(c.verdict);
        EXPECT_TRUE(in->log.empty());
        ExpectNotConnected();
    }
}

TEST_F(PinBaseTest, AllRefusedOrOneTellingFailure) {
    in->proposed = {1, 2};
    out->proposed = {3};
    out->acceptAll = true;
    in->refusal = E_FAIL;
    // E_FAIL says nothing about the cause, so after 1, 2 and 3 are refused the general answer is
    // given.
    EXPECT_HR(VFW_E_NO_ACCEPTABLE_TYPES, out->Connect(in, nullptr));
    ExpectNotConnected();

    // The connecting pin's last step refuses type 2 with a telling failure;
    // the receiver accepted it, so it is told to disconnect.
    in->accepted = {2};
    out->finalizeResult = VFW_E_NO_TRANSPORT;
    // The failure is limited to type 2, the one type that gets as far as the last step.
    out->finalizeFailsFor = 2;
    ClearLogs();
    EXPECT_HR(VFW_E_NO_TRANSPORT, out->Connect(in, nullptr));
    // The Release after Finalize is the receiver being disconnected again. The search then goes on
    // to type 3, and only after that refusal does Connect return the failure remembered from type
    // 2.
    EXPECT_EQ(in->log,
              (Log{"Verify 1", "Release", "Verify 2", "Record 2", "Finalize", "Release", "Verify 3", "Release"}));
    ExpectNotConnected();

    // A later pass that finds nothing does not hide the telling failure of an
    // earlier one.
    in->proposed = {2};
    out->proposed = {};
    // The receiver's list is the first pass and fails with type 2; the connecting pin's list is
    // now empty and adds nothing.
    EXPECT_HR(VFW_E_NO_TRANSPORT, out->Connect(in, nullptr));
}

TEST_F(PinBaseTest, ReceiveConnectionChecks) {
    MediaTypeValue type;
    FillTestType(type, 1);
    EXPECT_HR(E_POINTER, in->ReceiveConnection(nullptr, &type));
    EXPECT_HR(E_POINTER, in->ReceiveConnection(out, nullptr));

    // A second input pin, so that both ends have the same direction.
    TestPin* otherIn = source->AddPin(L"Other in", PINDIR_INPUT);
    in->acceptAll = true;
    EXPECT_HR(VFW_E_INVALID_DIRECTION, in->ReceiveConnection(otherIn, &type));
    // No Verify in the log: the direction is checked before the type is looked at.
    EXPECT_EQ(in->log, (Log{"Release"}));

    in->acceptAll = false;
    in->refusal = E_INVALIDARG;
    // The receiver turns a plain refusal into the same general code as the connecting pin does.
    EXPECT_HR(VFW_E_TYPE_NOT_ACCEPTED, in->ReceiveConnection(out, &type));

    // A failure of the last step leaves the pin without a peer, and the
    // connecting pin's reference is given back.
    in->acceptAll = true;
    in->finalizeResult = E_UNEXPECTED;
    // A pin's references are counted on its filter, so a peer reference left behind would show in
    // this number.
    ULONG before = ReferenceCount(sourceHolder.Get());
    in->ClearLog();
    EXPECT_HR(E_UNEXPECTED, in->ReceiveConnection(out, &type));
    // The failing Finalize comes after the type is recorded, so Release has to undo a connection
    // that was nearly complete.
    EXPECT_EQ(in->log, (Log{"Verify 1", "Record 1", "Finalize", "Release"}));
    EXPECT_EQ(ReferenceCount(sourceHolder.Get()), before);
    ExpectNotConnected();

    // Both pins of one filter, same direction, through Connect.
    EXPECT_HR(VFW_E_INVALID_DIRECTION, out->Connect(source->AddPin(L"Twin", PINDIR_OUTPUT), &type));
}

TEST_F(PinBaseTest, DisconnectRules) {
    // Disconnecting an unconnected pin is no error, only a success code that says nothing was
    // done.
    EXPECT_HR(S_FALSE, out->Disconnect());
    in->acceptAll = out->acceptAll = true;
    out->proposed = {1};
    ASSERT_HR(S_OK, out->Connect(in, nullptr));

    source->SetState(State_Running);
    EXPECT_HR(VFW_E_NOT_STOPPED, out->Disconnect());
    source->SetState(State_Stopped);

    out->releaseResult = E_UNEXPECTED;
    EXPECT_HR(E_UNEXPECTED, out->Disconnect());
    // When the pin's own release step fails, the connection is kept whole and Disconnect can be
    // tried again.
    EXPECT_TRUE(out->IsConnected());
    out->releaseResult = S_OK;

    EXPECT_HR(S_OK, out->Disconnect());
    EXPECT_FALSE(out->IsConnected());
    EXPECT_TRUE(in->IsConnected()) << "the peer is not told";
    EXPECT_HR(S_OK, in->Disconnect());
    // The kept type is therefore no sign of a connection; IsConnected is.
    EXPECT_EQ(SubtypeNumber(out->ConnectionType().subtype), 1u) << "the last type is kept";
}

TEST_F(PinBaseTest, ConnectionMediaTypeCopiesOrResets) {
    EXPECT_HR(E_POINTER, out->ConnectionMediaType(nullptr));
    AM_MEDIA_TYPE seen;
    // Filled with a pattern so that any field left unwritten shows. The pointers in it are
    // garbage, so the call must overwrite them without first trying to release them.
    std::memset(&seen, 0xAB, sizeof seen);
    EXPECT_HR(VFW_E_NOT_CONNECTED, out->ConnectionMediaType(&seen));
    EXPECT_EQ(seen.majortype, GUID_NULL);
    EXPECT_EQ(seen.cbFormat, 0u);
    EXPECT_EQ(seen.pbFormat, nullptr);
    EXPECT_EQ(seen.pUnk, nullptr);
    // The reset gives the same defaults as a new MediaTypeValue, not plain zeros, and leaves
    // nothing for the caller to free.
    EXPECT_TRUE(seen.bFixedSizeSamples);
    EXPECT_EQ(seen.lSampleSize, 1u);

    // A type with a format block: the caller gets its own copy.
    MediaTypeValue type;
    FillTestType(type, 6);
    type.cbFormat = 12;
    // The block must come from the task allocator, because the destructor of the value hands it
    // back there.
    type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(12));
    std::memset(type.pbFormat, 0x5A, 12);
    in->acceptAll = out->acceptAll = true;
    ASSERT_HR(S_OK, out->Connect(in, &type));
    MediaTypeValue copy;
    ASSERT_HR(S_OK, in->ConnectionMediaType(&copy));
    EXPECT_EQ(copy.subtype, TestSubtype(6));
    ASSERT_EQ(copy.cbFormat, 12u);
    // Separate blocks let the caller free the copy while the pin goes on using its own.
    EXPECT_NE(copy.pbFormat, in->ConnectionType().pbFormat);
    EXPECT_EQ(copy.pbFormat[11], 0x5A);
}

TEST_F(PinBaseTest, LongNamesAndIds) {
    std::wstring longName(200, L'p');
    // achName holds 128 characters with the closing zero, so 127 fit. The x at index 126 is the
    // last one kept and the y at 127 the first one cut; being off by one either way changes the
    // result.
    longName[126] = L'x';
    longName[127] = L'y';
    TestPin* pin = source->AddPin(longName.c_str(), PINDIR_OUTPUT);

    PIN_INFO info;
    ASSERT_HR(S_OK, pin->QueryPinInfo(&info));
    EXPECT_EQ(std::wstring(info.achName), longName.substr(0, 127));
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    ComPointer<IBaseFilter> infoFilter(info.pFilter);  // the reference the answer holds
    EXPECT_EQ(infoFilter.Get(), source->AsBaseFilter());

    LPWSTR id = nullptr;
    ASSERT_HR(S_OK, pin->QueryId(&id));
    // The caller owns the string that QueryId allocates. The id has no fixed size, so all 200
    // characters come back.
    TaskMemory<WCHAR> idOwner(id);
    EXPECT_EQ(std::wstring(id), longName);

    EXPECT_HR(E_POINTER, pin->QueryPinInfo(nullptr));
    EXPECT_HR(E_POINTER, pin->QueryId(nullptr));
    PIN_DIRECTION direction;
    EXPECT_HR(E_POINTER, in->QueryDirection(nullptr));
    EXPECT_HR(S_OK, in->QueryDirection(&direction));
    EXPECT_EQ(direction, PINDIR_INPUT);

    Spy().FailAllocationAfter(0);
    // A value other than null, so the check below proves that the failing call cleared it. The
    // earlier string is not lost, since idOwner holds it.
    id = reinterpret_cast<LPWSTR>(1);
    EXPECT_HR(E_OUTOFMEMORY, pin->QueryId(&id));
    EXPECT_EQ(id, nullptr);

    // A pin without a name answers with an empty name and has no id.
    TestPin* nameless = source->AddPin(nullptr, PINDIR_OUTPUT);
    ASSERT_HR(S_OK, nameless->QueryPinInfo(&info));
    EXPECT_EQ(info.achName[0], 0);
    // The second answer brought a reference of its own; Reset takes it over and drops the one from
    // the first answer.
    infoFilter.Reset(info.pFilter);
    EXPECT_HR(E_POINTER, nameless->QueryId(&id));
}

TEST_F(PinBaseTest, QueryAcceptAndDefaultAnswers) {
    MediaTypeValue type;
    FillTestType(type, 2);
    in->accepted = {2};
    EXPECT_HR(S_OK, in->QueryAccept(&type));
    in->accepted = {};
    for (HRESULT refusal : {E_FAIL, VFW_E_TYPE_NOT_ACCEPTED, S_FALSE}) {
        in->refusal = refusal;
        // QueryAccept gives a plain no for each kind of refusal, where Connect tells some of them
        // apart.
        EXPECT_HR(S_FALSE, in->QueryAccept(&type)) << std::hex << refusal;
    }
    EXPECT_HR(E_POINTER, in->QueryAccept(nullptr));

    EXPECT_HR(S_OK, in->EndOfStream());
    // Before any NewSegment the stop time is the largest signed 64-bit value, so the segment has
    // no end in practice.
    EXPECT_EQ(in->SegmentStop(), 0x7FFFFFFFFFFFFFFFLL);
    EXPECT_HR(S_OK, in->NewSegment(10, 20, 0.5));
    EXPECT_EQ(in->SegmentStart(), 10);
    EXPECT_EQ(in->SegmentStop(), 20);
    EXPECT_EQ(in->SegmentRate(), 0.5);

    ComPointer<IQualityControl> quality;
    ASSERT_HR(S_OK, in->QueryInterface(IID_IQualityControl, quality.ReceiveVoid()));
    Quality note{};
    EXPECT_HR(E_NOTIMPL, quality->Notify(nullptr, note));
    EXPECT_HR(S_OK, quality->SetSink(quality.Get()));
    EXPECT_EQ(in->QualitySink(), quality.Get());
    EXPECT_HR(S_OK, quality->SetSink(nullptr));
}

TEST_F(PinBaseTest, PinReferencesAreTheFiltersReferences) {
    // Taken as the base, so the test does not depend on how many references the fixture holds.
    ULONG filterCount = ReferenceCount(sinkHolder.Get());
    // By hand: the counts the pin's AddRef and Release answer are the filter's.
    EXPECT_EQ(in->AddRef(), filterCount + 1);
    EXPECT_EQ(in->ReferenceCount(), 0) << "a pin has no count of its own";
    EXPECT_EQ(in->Release(), filterCount);

    ComPointer<IUnknown> unknown;
    ASSERT_HR(S_OK, in->QueryInterface(IID_IUnknown, unknown.ReceiveVoid()));
    ComPointer<IPin> pin;
    // Going through IUnknown and back must lead to the same pin.
    ASSERT_HR(S_OK, unknown->QueryInterface(IID_IPin, pin.ReceiveVoid()));
    EXPECT_EQ(pin.Get(), in->AsPin());
    void* none = nullptr;
    // Sharing the filter's count does not make the pin part of the filter: it answers for its own
    // interfaces only.
    EXPECT_HR(E_NOINTERFACE, in->QueryInterface(IID_IBaseFilter, &none));
    EXPECT_EQ(none, nullptr);
    // This pointer counts on the filter too, and would keep it alive after the pin pointer below
    // is reset.
    unknown.Reset();

    // The last reference to the filter, held through its pin, destroys both.
    sinkHolder.Reset();
    EXPECT_EQ(objectCount, 4) << "two filters, two pins";
    pin.Reset();
    EXPECT_EQ(objectCount, 2);
    // TearDown goes through these pointers and skips null ones.
    sink = nullptr;
    in = nullptr;
    sourceHolder.Reset();
    source = nullptr;
    EXPECT_EQ(objectCount, 0);
}

TEST_F(PinBaseTest, PinDestroyedWhileConnectedReleasesItsPeer) {
    in->acceptAll = out->acceptAll = true;
    out->proposed = {1};
    ASSERT_HR(S_OK, out->Connect(in, nullptr));
    // Only the downstream side lets go, as a graph that disconnects one pin.
    ASSERT_HR(S_OK, in->Disconnect());
    // The output pin was not told and still counts its peer.
    EXPECT_EQ(ReferenceCount(sinkHolder.Get()), 2u) << "the holder and the connected output pin";

    // The input pin gave back its reference to the source when it disconnected, so this is the
    // last one. The output pin is destroyed while still connected and has to release its peer
    // itself, which takes the sink from 2 to 1.
    sourceHolder.Reset();
    source = nullptr;
    out = nullptr;
    EXPECT_EQ(ReferenceCount(sinkHolder.Get()), 1u);
}

}  // namespace
}  // namespace qm::test
