/*
 * Tests the filter base class: state changes, stream time, clock and graph references, pin lookup,
 * interface identity, aggregation and registration. The main fixture connects two output pins to a
 * second filter and leaves a third loose, and the pins log the calls they get, so a test clears
 * the logs, makes one call and compares. A fake clock and a recording mapper stand in for the
 * platform's objects and can be told to fail. Connections must be undone before the filters are
 * released.
 */
#include "framework/FilterBase.h"

#include <gtest/gtest.h>
#include <uuids.h>

#include <string>
#include <vector>

#include "framework/ComPointer.h"
#include "tests/com/support/ComTest.h"
#include "tests/com/support/CountingUnknown.h"
#include "tests/com/support/TestFilter.h"
#include "tests/com/support/TestMediaTypes.h"

namespace qm::test {
namespace {

using Log = std::vector<std::string>;

// A clock that reads a set time and counts its references.
class FakeClock : public IReferenceClock {
public:
    // Clears the pointer even on failure, as COM requires of QueryInterface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    // Only counts and never deletes, because the tests keep the clock on the stack.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* out) override {
        *out = now;
        // The time is written even when a failure is set, so a caller has to go by the result
        // code.
        return result;
    }
    HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

    // Starts at 1 for the test's own hold; a reading of 2 means the filter has one reference.
    long references = 1;
    REFERENCE_TIME now = 0;
    HRESULT result = S_OK;
};

class FilterBaseTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        filter = TestFilter::Create(holder);
        sink = TestFilter::Create(sinkHolder);
        first = filter->AddPin(L"First", PINDIR_OUTPUT);
        second = filter->AddPin(L"Second", PINDIR_OUTPUT);
        loose = filter->AddPin(L"Loose", PINDIR_OUTPUT);
        for (TestPin* pin : {first, second}) {
            TestPin* in = sink->AddPin(L"In", PINDIR_INPUT);
            pin->acceptAll = in->acceptAll = true;
            pin->proposed = {1};
            // No media type is given, so the pins have to settle on one themselves; the proposed
            // list gives them a candidate.
            EXPECT_HR(S_OK, pin->Connect(in, nullptr));
        }
        // Whatever connecting wrote to the logs must not show up in the tests' comparisons.
        ClearLogs();
    }
    void TearDown() override {
        // A connected DirectShow pin holds a reference on its partner, so filters that were still
        // joined could keep each other alive after the holders let go.
        DisconnectAll();
        holder.Reset();
        sinkHolder.Reset();
        ComTest::TearDown();
    }

    void ClearLogs() {
        for (auto& pin : filter->pins) pin->ClearLog();
    }
    void DisconnectAll() {
        // A test that has destroyed the filter sets the pointer to null, and must have
        // disconnected the pins before that.
        if (filter == nullptr) return;
        // DirectShow refuses to disconnect a pin while its filter is not stopped, so the state is
        // set first, whatever state the test ended in.
        filter->SetState(State_Stopped);
        for (TestFilter* each : {filter, sink})
            for (auto& pin : each->pins) pin->Disconnect();
    }
    FILTER_STATE State() {
        // Not a valid state, so a GetState that wrote nothing would fail the comparison.
        FILTER_STATE state = static_cast<FILTER_STATE>(-1);
        EXPECT_HR(S_OK, filter->GetState(0, &state));
        return state;
    }

    ComPointer<IBaseFilter> holder, sinkHolder;
    TestFilter* filter = nullptr;
    TestFilter* sink = nullptr;
    TestPin* first = nullptr;
    TestPin* second = nullptr;
    TestPin* loose = nullptr;
};

TEST_F(FilterBaseTest, StateChangesReachConnectedPins) {
    enum Call { Stop, Pause, Run };
    struct Case {
        FILTER_STATE from;
        Call call;
        Log expected;  // what each connected pin hears
        FILTER_STATE to;
    };
    // Run from stopped passes through paused, so a pin hears Activate before StartRunning. Going
    // from running to paused tells the pins nothing, and Stop from running gives a single
    // Deactivate, the same as from paused. Repeating the current state is silent.
    const Case cases[] = {
        {State_Stopped, Stop, {}, State_Stopped},
        {State_Stopped, Pause, {"Activate"}, State_Paused},
        {State_Stopped, Run, {"Activate", "StartRunning 5"}, State_Running},
        {State_Paused, Stop, {"Deactivate"}, State_Stopped},
        {State_Paused, Pause, {}, State_Paused},
        {State_Paused, Run, {"StartRunning 5"}, State_Running},
        {State_Running, Stop, {"Deactivate"}, State_Stopped},
        {State_Running, Pause, {}, State_Paused},
        {State_Running, Run, {}, State_Running},
    };
    for (const Case& c : cases) {
        filter->SetState(c.from);
        // Cleared after the starting state is set, so the logs hold just what the call under test
        // causes.
        ClearLogs();
        HRESULT hr = c.call == Stop ? filter->Stop() : c.call == Pause ? filter->Pause() : filter->Run(5);
        // Names the case by numbers, state first: Stop from running reads "2 call 0".
        std::string what = std::to_string(c.from) + " call " + std::to_string(c.call);
        EXPECT_HR(S_OK, hr) << what;
        EXPECT_EQ(State(), c.to) << what;
        EXPECT_EQ(first->log, c.expected) << what;
        EXPECT_EQ(second->log, c.expected) << what;
        EXPECT_TRUE(loose->log.empty()) << what << ": pins that are not connected take no part";
    }
}

TEST_F(FilterBaseTest, FailingActivationKeepsTheFilterStopped) {
    first->activateResult = E_FAIL;
    // The filter must not report paused when a pin could not be activated.
    EXPECT_HR(E_FAIL, filter->Pause());
    EXPECT_EQ(State(), State_Stopped);
    EXPECT_TRUE(second->log.empty()) << "the first failure ends the walk";

    EXPECT_HR(E_FAIL, filter->Run(7));
    EXPECT_EQ(State(), State_Stopped);
    EXPECT_EQ(filter->RunStart(), 7) << "the start time is kept whatever follows";

    // Activation succeeds, running does not: the filter stays paused.
    first->activateResult = S_OK;
    // Now the second pin fails, after the first has already been told to run. Pausing was complete
    // by then, so the filter falls back to paused and not to stopped.
    second->startRunningResult = E_UNEXPECTED;
    ClearLogs();
    EXPECT_HR(E_UNEXPECTED, filter->Run(8));
    EXPECT_EQ(State(), State_Paused);
    EXPECT_EQ(first->log, (Log{"Activate", "StartRunning 8"}));
    EXPECT_EQ(second->log, (Log{"Activate", "StartRunning 8"}));
}

TEST_F(FilterBaseTest, StopCallsEveryPinAndReportsTheFirstFailure) {
    filter->SetState(State_Running);
    first->deactivateResult = E_FAIL;
    second->deactivateResult = E_UNEXPECTED;
    // The second pin's E_UNEXPECTED is dropped in favour of the earlier E_FAIL, but both pins are
    // still deactivated and the filter ends up stopped. A stop that ended at the first failure
    // would leave later pins active.
    EXPECT_HR(E_FAIL, filter->Stop());
    EXPECT_EQ(first->log, (Log{"Deactivate"}));
    EXPECT_EQ(second->log, (Log{"Deactivate"}));
    EXPECT_EQ(State(), State_Stopped);
}

TEST_F(FilterBaseTest, StreamTimeFollowsTheClockAndTheStart) {
    REFERENCE_TIME time = 0;
    EXPECT_HR(VFW_E_NO_CLOCK, filter->CurrentStreamTime(&time));

    FakeClock clock;
    clock.now = 5000000;
    ASSERT_HR(S_OK, filter->SetSyncSource(&clock));
    ASSERT_HR(S_OK, filter->Run(2000000));
    ASSERT_HR(S_OK, filter->CurrentStreamTime(&time));
    // Stream time is the clock's time less the start time: 5000000 - 2000000 = 3000000, or 0.3
    // seconds in units of 100 ns.
    EXPECT_EQ(time, 3000000);

    ClearLogs();
    // Run on a running filter tells the pins nothing but still replaces the start time, so the
    // result becomes 5000000 - 1000000 = 4000000.
    ASSERT_HR(S_OK, filter->Run(1000000));
    EXPECT_TRUE(first->log.empty());
    ASSERT_HR(S_OK, filter->CurrentStreamTime(&time));
    EXPECT_EQ(time, 4000000);

    clock.result = E_UNEXPECTED;
    EXPECT_HR(E_UNEXPECTED, filter->CurrentStreamTime(&time));

    // The clock is a local and is gone before TearDown runs, so the filter has to release it here.
    ASSERT_HR(S_OK, filter->SetSyncSource(nullptr));
    EXPECT_EQ(clock.references, 1);
}

TEST_F(FilterBaseTest, SyncSourceReferences) {
    FakeClock clock;
    IReferenceClock* got = reinterpret_cast<IReferenceClock*>(1);
    // Having no clock is not an error: the answer is S_OK with a null pointer.
    ASSERT_HR(S_OK, filter->GetSyncSource(&got));
    EXPECT_EQ(got, nullptr);

    ASSERT_HR(S_OK, filter->SetSyncSource(&clock));
    // One for the test, one for the filter.
    EXPECT_EQ(clock.references, 2);
    // Given again: the new reference comes before the old one goes.
    ASSERT_HR(S_OK, filter->SetSyncSource(&clock));
    EXPECT_EQ(clock.references, 2);

    {
        ASSERT_HR(S_OK, filter->GetSyncSource(&got));
        // Adopts the reference that GetSyncSource added, so the count falls from 3 back to 2 at
        // the end of the block.
        ComPointer<IReferenceClock> answer(got);
        EXPECT_EQ(answer.Get(), &clock);
        EXPECT_EQ(clock.references, 3);
    }

    FakeClock other;
    ASSERT_HR(S_OK, filter->SetSyncSource(&other));
    EXPECT_EQ(clock.references, 1);
    EXPECT_EQ(other.references, 2);
    // The filter's destruction gives the clock back.
    DisconnectAll();
    // Ends the filter only because the connections were undone just before. The pointer is then
    // set to null, which makes TearDown skip its own disconnecting.
    holder.Reset();
    filter = nullptr;
    EXPECT_EQ(other.references, 1);
}

TEST_F(FilterBaseTest, FindPinIsExact) {
    ComPointer<IPin> pin;
    ASSERT_HR(S_OK, filter->FindPin(L"Second", pin.Receive()));
    EXPECT_EQ(pin.Get(), second->AsPin());

    IPin* none = reinterpret_cast<IPin*>(1);
    // Case counts, and so does the whole length: neither a prefix nor a trailing space matches.
    EXPECT_HR(VFW_E_NOT_FOUND, filter->FindPin(L"second", &none));
    EXPECT_EQ(none, nullptr);
    none = reinterpret_cast<IPin*>(1);
    EXPECT_HR(VFW_E_NOT_FOUND, filter->FindPin(L"Secon", &none));
    EXPECT_HR(VFW_E_NOT_FOUND, filter->FindPin(L"Second ", &none));
    none = reinterpret_cast<IPin*>(1);
    // Even with a null name the out pointer is cleared, so the caller is not left with the old
    // value.
    EXPECT_HR(E_POINTER, filter->FindPin(nullptr, &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_HR(E_POINTER, filter->FindPin(L"First", nullptr));

    // A pin without a name is never found, not even by an empty id.
    filter->AddPin(nullptr, PINDIR_OUTPUT);
    EXPECT_HR(VFW_E_NOT_FOUND, filter->FindPin(L"", &none));
}

TEST_F(FilterBaseTest, GraphMembershipAndName) {
    ComPointer<IFilterGraph> graph;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                                     graph.ReceiveVoid()));
    // Counts are compared with this starting value, because a graph made by the platform may hold
    // references of its own.
    ULONG graphCount = ReferenceCount(graph.Get());

    std::wstring longName(200, L'n');
    // FILTER_INFO has room for 128 characters with the terminating null, so 127 of the 200
    // survive. The x at index 126 is the last of them, which would show a cut one character too
    // early.
    longName[126] = L'x';
    ASSERT_HR(S_OK, filter->JoinFilterGraph(graph.Get(), longName.c_str()));
    // A graph holds references on its filters, so one held the other way would make a cycle that
    // neither side could end.
    EXPECT_EQ(ReferenceCount(graph.Get()), graphCount) << "no reference is held on the graph";

    FILTER_INFO info;
    ASSERT_HR(S_OK, filter->QueryFilterInfo(&info));
    EXPECT_EQ(std::wstring(info.achName), longName.substr(0, 127));
    ComPointer<IFilterGraph> infoGraph(info.pGraph);  // the reference the answer holds
    EXPECT_EQ(infoGraph.Get(), graph.Get());
    EXPECT_EQ(ReferenceCount(graph.Get()), graphCount + 1);

    // This is how a filter is told that it has left the graph; both the name and the graph pointer
    // must be gone afterwards.
    ASSERT_HR(S_OK, filter->JoinFilterGraph(nullptr, nullptr));
    ASSERT_HR(S_OK, filter->QueryFilterInfo(&info));
    EXPECT_EQ(info.achName[0], 0);
    EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(FilterBaseTest, IdentityInterfacesAndNullPointers) {
    CLSID id;
    ASSERT_HR(S_OK, filter->GetClassID(&id));
    EXPECT_EQ(id, TestFilterClassId());

    ComPointer<IUnknown> a, b, c, d;
    ASSERT_HR(S_OK, holder->QueryInterface(IID_IMediaFilter, a.ReceiveVoid()));
    ASSERT_HR(S_OK, holder->QueryInterface(IID_IPersist, b.ReceiveVoid()));
    // IBaseFilter derives from IMediaFilter, and that from IPersist, so one pointer serves all
    // three.
    EXPECT_EQ(a.Get(), static_cast<IUnknown*>(holder.Get()));
    EXPECT_EQ(b.Get(), static_cast<IUnknown*>(holder.Get()));
    ASSERT_HR(S_OK, holder->QueryInterface(IID_IAMovieSetup, c.ReceiveVoid()));
    ASSERT_HR(S_OK, c->QueryInterface(IID_IUnknown, d.ReceiveVoid()));
    // IAMovieSetup is outside that chain, yet asking it for IUnknown must give the object's one
    // identity pointer, since COM clients compare those to tell objects apart.
    EXPECT_EQ(d.Get(), filter->NonDelegatingUnknown());
    void* none = reinterpret_cast<void*>(1);
    EXPECT_HR(E_NOINTERFACE, holder->QueryInterface(IID_IPin, &none));
    EXPECT_EQ(none, nullptr);

    LPWSTR vendor = nullptr;
    EXPECT_HR(E_NOTIMPL, filter->QueryVendorInfo(&vendor));
    EXPECT_HR(E_POINTER, filter->GetClassID(nullptr));
    EXPECT_HR(E_POINTER, filter->GetState(0, nullptr));
    EXPECT_HR(E_POINTER, filter->GetSyncSource(nullptr));
    EXPECT_HR(E_POINTER, filter->EnumPins(nullptr));
    EXPECT_HR(E_POINTER, filter->QueryFilterInfo(nullptr));
    EXPECT_HR(E_POINTER, filter->CurrentStreamTime(nullptr));
}

TEST(AggregatedFilterTest, FilterAndPinReferencesGoToTheOuterObject) {
    // Declared first so that it outlives the outer object and everything made after it.
    ComApartment apartment;
    CountingUnknown outer;
    auto* filter = new TestFilter(&outer);
    TestPin* pin = filter->AddPin(L"Pin", PINDIR_OUTPUT);
    IUnknown* inner = nullptr;
    ASSERT_HR(S_OK, filter->OwnQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)));

    // By hand: what is tested is where the interfaces' own calls go.
    pin->AsPin()->AddRef();
    filter->AsBaseFilter()->AddRef();
    // One to start with, one added through the pin and one through the filter.
    EXPECT_EQ(outer.references, 3);
    EXPECT_EQ(filter->ReferenceCount(), 1) << "only the outer object's own reference";
    pin->AsPin()->Release();
    filter->AsBaseFilter()->Release();
    EXPECT_EQ(outer.references, 1);

    EXPECT_EQ(inner->Release(), 0u) << "the outer object's reference was the last";
    // The pin belongs to the filter and goes with it, so nothing is left to count.
    EXPECT_EQ(objectCount, 0);
}

// A first-generation filter mapper that writes down what it is told.
class RecordingMapper : public IFilterMapper {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed answers are enough: the mapper is a member of the fixture, and no test reads its
    // count.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID id, LPCWSTR name, DWORD merit) override {
        return Note("RegisterFilter " + Text(name) + " " + std::to_string(merit), id);
    }
    HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) override {
        // Logged although no test expects it, so that a stray call would show up as an extra entry
        // or a wrong number of calls.
        return Note("RegisterFilterInstance", GUID_NULL);
    }
    HRESULT STDMETHODCALLTYPE RegisterPin(CLSID id, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                                          CLSID connectsTo, LPCWSTR connectsToPin) override {
        // The four flags run together in parameter order: rendered, output, zero, many. An output
        // pin with no other flag set reads "0100".
        return Note("RegisterPin " + Text(name) + " " + std::to_string(rendered) + std::to_string(output) +
                        std::to_string(zero) + std::to_string(many) + (connectsTo == GUID_NULL ? " null " : " set ") +
                        Text(connectsToPin),
                    id);
    }
    HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID id, LPCWSTR name, CLSID major, CLSID sub) override {
        // Only Data1 of each GUID is logged, which is enough while the test types differ in that
        // field.
        return Note(
            "RegisterPinType " + Text(name) + " " + std::to_string(major.Data1) + " " + std::to_string(sub.Data1), id);
    }
    HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID id) override { return Note("UnregisterFilter", id); }
    HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID) override {
        return Note("UnregisterFilterInstance", GUID_NULL);
    }
    HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID, LPCWSTR) override { return Note("UnregisterPin", GUID_NULL); }
    HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters**, DWORD, BOOL, CLSID, CLSID, BOOL, BOOL, CLSID,
                                                  CLSID) override {
        return E_NOTIMPL;
    }

    Log log;
    // The call with this number (from 0) answers failure.
    size_t failingCall = ~size_t(0);
    HRESULT failure = E_FAIL;

private:
    static std::string Text(LPCWSTR text) {
        std::string narrow;
        // Narrowing by cast keeps the text right for plain ASCII names, which is what the setup
        // data uses.
        for (; text != nullptr && *text != 0; ++text) narrow += static_cast<char>(*text);
        // A null name stays distinct from an empty one in the log.
        return text == nullptr ? "(null)" : narrow;
    }
    HRESULT Note(std::string call, const CLSID& id) {
        EXPECT_TRUE(id == GUID_NULL || id == TestFilterClassId()) << call;
        log.push_back(call);
        // Call numbers follow from the length of the log: the third entry makes it 3, so that call
        // is number 2. Clearing the log therefore also restarts the numbering.
        return log.size() - 1 == failingCall ? failure : S_OK;
    }
};

class RegisterWithMapperTest : public ComTest {
protected:
    // The setup data below points to these members and from one to the next, so it is valid only
    // as long as the fixture object itself.
    const CLSID classId = TestFilterClassId();
    const GUID major = TestMajor(1), sub1 = TestSubtype(11), sub2 = TestSubtype(12);
    const AMOVIESETUP_MEDIATYPE types[2] = {{&major, &sub1}, {&major, &sub2}};
    // The first pin names GUID_NULL as its partner filter and the second gives no pointer at all;
    // both have to reach the mapper as GUID_NULL.
    const AMOVIESETUP_PIN pins[2] = {
        {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &GUID_NULL, L"Input", 2, types},
        {const_cast<LPWSTR>(L"Spare"), TRUE, FALSE, TRUE, TRUE, nullptr, nullptr, 0, nullptr},
    };
    const AMOVIESETUP_FILTER setup = {&classId, L"Test filter", 0x00200000, 2, pins};
    RecordingMapper mapper;
};

TEST_F(RegisterWithMapperTest, RegistersFilterPinsAndTypesInOrder) {
    EXPECT_HR(S_OK, FilterBase::RegisterWithMapper(&setup, &mapper, TRUE));
    // The old entry is removed before the new one is written, and each pin is followed by its own
    // types before the next pin. The merit 0x00200000 appears in decimal as 2097152.
    EXPECT_EQ(mapper.log, (Log{"UnregisterFilter", "RegisterFilter Test filter 2097152",
                               "RegisterPin Output 0100 null Input", "RegisterPinType Output 1 11",
                               "RegisterPinType Output 1 12", "RegisterPin Spare 1011 null (null)"}));
}

TEST_F(RegisterWithMapperTest, OutcomesOfTheWalk) {
    const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    struct Case {
        const char* what;
        BOOL doRegister;
        size_t failingCall;
        HRESULT failure;
        size_t calls;
        HRESULT expected;
    };
    // A full walk makes six calls, numbered 0 to 5: unregister, filter, first pin, its two types,
    // second pin. A failure at number 2 therefore stops after three calls. A failed unregister
    // ends the walk only when nothing is to be registered, and "not found" counts as success.
    const Case cases[] = {
        {"unregister only", FALSE, ~size_t(0), S_OK, 1, S_OK},
        {"unregister of a filter never registered", FALSE, 0, notFound, 1, S_OK},
        {"unregister fails", FALSE, 0, E_ACCESSDENIED, 1, E_ACCESSDENIED},
        {"register goes on after a failed unregister", TRUE, 0, E_FAIL, 6, S_OK},
        {"filter refused", TRUE, 1, E_ACCESSDENIED, 2, E_ACCESSDENIED},
        {"first pin refused", TRUE, 2, E_FAIL, 3, E_FAIL},
        {"a type refused", TRUE, 3, E_OUTOFMEMORY, 4, E_OUTOFMEMORY},
        {"last step not found", TRUE, 5, notFound, 6, S_OK},
    };
    for (const Case& c : cases) {
        // Without this, call numbers would run on from the previous case and the wrong call would
        // fail.
        mapper.log.clear();
        mapper.failingCall = c.failingCall;
        mapper.failure = c.failure;
        EXPECT_HR(c.expected, FilterBase::RegisterWithMapper(&setup, &mapper, c.doRegister)) << c.what;
        EXPECT_EQ(mapper.log.size(), c.calls) << c.what;
    }
    mapper.log.clear();
    // Without setup data there is nothing to do: S_FALSE, which is still a success code, and the
    // mapper is never called.
    EXPECT_HR(S_FALSE, FilterBase::RegisterWithMapper(nullptr, &mapper, TRUE));
    EXPECT_TRUE(mapper.log.empty());
}

TEST_F(RegisterWithMapperTest, FilterWithoutSetupDataRegistersNothing) {
    ComPointer<IBaseFilter> holder;
    TestFilter* filter = TestFilter::Create(holder);
    ComPointer<IAMovieSetup> movieSetup;
    ASSERT_HR(S_OK, holder->QueryInterface(IID_IAMovieSetup, movieSetup.ReceiveVoid()));
    EXPECT_HR(S_FALSE, movieSetup->Register());
    EXPECT_HR(S_FALSE, movieSetup->Unregister());

    // With setup data, through the platform's own mapper.
    filter->setup = &setup;
    EXPECT_HR(S_OK, movieSetup->Register());
    // Also takes the test's entry out of the platform's registration again.
    EXPECT_HR(S_OK, movieSetup->Unregister());
    EXPECT_HR(S_OK, movieSetup->Unregister()) << "a filter no longer registered";

    // A walk the mapper cannot make is reported, not taken for a success.
    const AMOVIESETUP_FILTER withoutClass = {nullptr, L"Test filter", 0, 0, nullptr};
    filter->setup = &withoutClass;
    EXPECT_HR(E_POINTER, movieSetup->Register());
    EXPECT_HR(E_POINTER, movieSetup->Unregister());
}

}  // namespace
}  // namespace qm::test
