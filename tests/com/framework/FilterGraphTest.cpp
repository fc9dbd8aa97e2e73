// Two framework filters inside the platform's own filter graph manager.
#include <control.h>
#include <gtest/gtest.h>
#include <uuids.h>

#include <string>
#include <vector>

#include "framework/ComPointer.h"
#include "framework/MediaTypeValue.h"
#include "tests/com/support/ComTest.h"
#include "tests/com/support/TestFilter.h"
#include "tests/com/support/TestMediaTypes.h"

namespace qm::test {
namespace {

using Log = std::vector<std::string>;

// Each test starts with a source and a sink filter in a fresh graph, their pins not yet connected.
// The pin setup leaves one outcome when no type is asked for: the output offers types 1 and 2, the
// input takes only 2, so a successful connection must settle on 2.
class FilterGraphTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        // The holder owns the reference. The raw pointer returned here only gives access to the
        // test class's own members and lasts as long as something else keeps the filter alive.
        source = TestFilter::Create(sourceHolder);
        sink = TestFilter::Create(sinkHolder);
        out = source->AddPin(L"Out", PINDIR_OUTPUT);
        in = sink->AddPin(L"In", PINDIR_INPUT);
        out->proposed = {1, 2};
        out->acceptAll = true;
        in->accepted = {2};
        ASSERT_HR(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         graph.ReceiveVoid()));
        ASSERT_HR(S_OK, graph->AddFilter(sourceHolder.Get(), L"Source"));
        ASSERT_HR(S_OK, graph->AddFilter(sinkHolder.Get(), L"Sink"));
    }
    void TearDown() override {
        // The graph lets go of both filters; then only our references are left,
        // and Release's answer shows each was the last.
        graph.Reset();
        // Detach takes the pointer out of the holder, so the holder's destructor does not release
        // once more after the count has reached 0.
        EXPECT_EQ(sourceHolder.Detach()->Release(), 0u);
        EXPECT_EQ(sinkHolder.Detach()->Release(), 0u);
        ComTest::TearDown();
    }

    // Asks the input pin alone. It gives 0 without a connection, so comparing the result with 2
    // also proves that a connection exists.
    uint32_t AgreedSubtype() {
        MediaTypeValue type;
        return in->ConnectionMediaType(&type) == S_OK ? SubtypeNumber(type.subtype) : 0;
    }

    ComPointer<IGraphBuilder> graph;
    ComPointer<IBaseFilter> sourceHolder, sinkHolder;
    TestFilter* source = nullptr;
    TestFilter* sink = nullptr;
    TestPin* out = nullptr;
    TestPin* in = nullptr;
};

TEST_F(FilterGraphTest, GraphKnowsTheFiltersByName) {
    EXPECT_EQ(std::wstring(source->FilterName()), L"Source");
    ComPointer<IFilterGraph> asGraph;
    ASSERT_HR(S_OK, graph->QueryInterface(IID_IFilterGraph, asGraph.ReceiveVoid()));
    // The filter holds an IFilterGraph pointer, so the graph is asked for that same interface
    // before the two addresses are compared.
    EXPECT_EQ(source->Graph(), asGraph.Get());

    ComPointer<IBaseFilter> found;
    ASSERT_HR(S_OK, graph->FindFilterByName(L"Sink", found.Receive()));
    EXPECT_EQ(found.Get(), sinkHolder.Get());

    // A second filter of the same name is renamed by the graph, and told so.
    ComPointer<IBaseFilter> thirdHolder;
    TestFilter* third = TestFilter::Create(thirdHolder);
    // The graph reports a changed name with a success code other than S_OK, hence SUCCEEDED.
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(thirdHolder.Get(), L"Sink")));
    // Building a wstring from a null pointer is undefined, so a missing name has to end the test
    // here.
    ASSERT_NE(third->FilterName(), nullptr);
    EXPECT_NE(std::wstring(third->FilterName()), L"Sink");
    ASSERT_HR(S_OK, graph->RemoveFilter(thirdHolder.Get()));
    EXPECT_EQ(third->FilterName(), nullptr);
    EXPECT_EQ(third->Graph(), nullptr);
    EXPECT_EQ(thirdHolder.Detach()->Release(), 0u) << "the graph kept no reference";
}

TEST_F(FilterGraphTest, ConnectDirectNegotiatesThroughThePins) {
    ASSERT_HR(S_OK, graph->ConnectDirect(out, in, nullptr));
    EXPECT_EQ(AgreedSubtype(), 2u);
    ComPointer<IPin> peer;
    ASSERT_HR(S_OK, in->ConnectedTo(peer.Receive()));
    EXPECT_EQ(peer.Get(), out->AsPin());

    EXPECT_HR(VFW_E_ALREADY_CONNECTED, graph->ConnectDirect(out, in, nullptr));
    // Each end needs its own call, because a disconnected pin does not tell its peer.
    ASSERT_HR(S_OK, graph->Disconnect(out));
    ASSERT_HR(S_OK, graph->Disconnect(in));
    EXPECT_FALSE(out->IsConnected());
    EXPECT_FALSE(in->IsConnected());

    // A refusal travels back through the graph as the pins gave it.
    in->accepted = {};
    // The input now takes nothing, so both offers of the output, 1 and 2, are refused.
    EXPECT_HR(VFW_E_NO_ACCEPTABLE_TYPES, graph->ConnectDirect(out, in, nullptr));
    EXPECT_FALSE(out->IsConnected());
    in->accepted = {2};

    MediaTypeValue type;
    FillTestType(type, 2);
    // With a complete type given, the output does not have to find one among its offers.
    ASSERT_HR(S_OK, graph->ConnectDirect(out, in, &type));
    ASSERT_HR(S_OK, graph->Disconnect(out));
    ASSERT_HR(S_OK, graph->Disconnect(in));
}

TEST_F(FilterGraphTest, ConnectRunPauseStopAndRemove) {
    // Connect, unlike ConnectDirect, may put further filters in between when the pins cannot
    // agree. These two can, on type 2.
    ASSERT_HR(S_OK, graph->Connect(out, in));
    EXPECT_EQ(AgreedSubtype(), 2u);
    // Negotiation has filled both logs; emptied here, they hold only what the state changes add.
    out->ClearLog();
    in->ClearLog();

    ComPointer<IMediaControl> control;
    ASSERT_HR(S_OK, graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid()));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // No filter state has the value -1, so a GetState that writes nothing is noticed.
    OAFilterState state = -1;
    // Run may return before the change is complete, so GetState waits up to 1000 ms for it.
    EXPECT_HR(S_OK, control->GetState(1000, &state));
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(source->State(), State_Running);
    EXPECT_EQ(sink->State(), State_Running);
    // The graph hands its reference clock to every filter before running.
    ASSERT_NE(source->Clock(), nullptr);
    EXPECT_EQ(source->Clock(), sink->Clock());
    REFERENCE_TIME streamTime = 0;
    EXPECT_HR(S_OK, source->CurrentStreamTime(&streamTime));
    ASSERT_EQ(out->log.size(), 2u);
    EXPECT_EQ(out->log[0], "Activate");
    // A prefix test: rfind from position 0 can match only at the start, and the rest of the entry
    // is left unchecked.
    EXPECT_EQ(out->log[1].rfind("StartRunning ", 0), 0u);
    ASSERT_EQ(in->log.size(), 2u);
    EXPECT_EQ(in->log[0], "Activate");

    // While running the graph cannot disconnect them.
    EXPECT_HR(VFW_E_NOT_STOPPED, graph->Disconnect(out));

    // Emptied once for the pause and the stop together: pausing from running adds no entry, and
    // stopping adds a single Deactivate.
    out->ClearLog();
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    EXPECT_HR(S_OK, control->GetState(1000, &state));
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(source->State(), State_Paused);
    EXPECT_TRUE(out->log.empty());

    ASSERT_HR(S_OK, control->Stop());
    EXPECT_HR(S_OK, control->GetState(1000, &state));
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(source->State(), State_Stopped);
    EXPECT_EQ(sink->State(), State_Stopped);
    EXPECT_EQ(out->log, (Log{"Deactivate"}));

    // Removing a connected filter disconnects it and takes it out of the graph.
    ASSERT_HR(S_OK, graph->RemoveFilter(sourceHolder.Get()));
    EXPECT_FALSE(out->IsConnected());
    EXPECT_FALSE(in->IsConnected());
    EXPECT_EQ(source->Graph(), nullptr);
    EXPECT_EQ(source->FilterName(), nullptr);
    ASSERT_HR(S_OK, graph->RemoveFilter(sinkHolder.Get()));
}

TEST_F(FilterGraphTest, ReleasingTheGraphWithConnectedFilters) {
    ASSERT_HR(S_OK, graph->ConnectDirect(out, in, nullptr));
    ComPointer<IMediaControl> control;
    ASSERT_HR(S_OK, graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid()));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // This interface is a reference to the graph as well. While it is held, the graph outlives the
    // reset in TearDown and keeps both filters.
    control.Reset();
    // TearDown checks that the graph stops, disconnects and lets go of both.
}

}  // namespace
}  // namespace qm::test
