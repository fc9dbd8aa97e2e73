// Two framework filters inside the platform's own filter graph manager.
#include <gtest/gtest.h>

#include <control.h>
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

class FilterGraphTest : public ComTest {
protected:
    void SetUp() override {
        ComTest::SetUp();
        source = TestFilter::Create(sourceHolder);
        sink = TestFilter::Create(sinkHolder);
        out = source->AddPin(L"Out", PINDIR_OUTPUT);
        in = sink->AddPin(L"In", PINDIR_INPUT);
        out->proposed = {1, 2};
        out->acceptAll = true;
        in->accepted = {2};
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, graph.ReceiveVoid()),
                  S_OK);
        ASSERT_EQ(graph->AddFilter(sourceHolder.Get(), L"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(sinkHolder.Get(), L"Sink"), S_OK);
    }
    void TearDown() override {
        // The graph lets go of both filters; then only our references are left.
        graph.Reset();
        EXPECT_EQ(sourceHolder.Detach()->Release(), 0u);
        EXPECT_EQ(sinkHolder.Detach()->Release(), 0u);
        ComTest::TearDown();
    }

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
    ASSERT_EQ(graph->QueryInterface(IID_IFilterGraph, asGraph.ReceiveVoid()), S_OK);
    EXPECT_EQ(source->Graph(), asGraph.Get());

    ComPointer<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(L"Sink", found.Receive()), S_OK);
    EXPECT_EQ(found.Get(), sinkHolder.Get());

    // A second filter of the same name is renamed by the graph, and told so.
    ComPointer<IBaseFilter> thirdHolder;
    TestFilter* third = TestFilter::Create(thirdHolder);
    ASSERT_TRUE(SUCCEEDED(graph->AddFilter(thirdHolder.Get(), L"Sink")));
    ASSERT_NE(third->FilterName(), nullptr);
    EXPECT_NE(std::wstring(third->FilterName()), L"Sink");
    ASSERT_EQ(graph->RemoveFilter(thirdHolder.Get()), S_OK);
    EXPECT_EQ(third->FilterName(), nullptr);
    EXPECT_EQ(third->Graph(), nullptr);
    EXPECT_EQ(thirdHolder.Detach()->Release(), 0u);
}

TEST_F(FilterGraphTest, ConnectDirectNegotiatesThroughThePins) {
    ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
    EXPECT_EQ(AgreedSubtype(), 2u);
    ComPointer<IPin> peer;
    ASSERT_EQ(in->ConnectedTo(peer.Receive()), S_OK);
    EXPECT_EQ(peer.Get(), out->AsPin());

    EXPECT_EQ(graph->ConnectDirect(out, in, nullptr), VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(graph->Disconnect(out), S_OK);
    ASSERT_EQ(graph->Disconnect(in), S_OK);
    EXPECT_FALSE(out->IsConnected());
    EXPECT_FALSE(in->IsConnected());

    // A refusal travels back through the graph as the pins gave it.
    in->accepted = {};
    EXPECT_EQ(graph->ConnectDirect(out, in, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(out->IsConnected());
    in->accepted = {2};

    MediaTypeValue type;
    FillTestType(type, 2);
    ASSERT_EQ(graph->ConnectDirect(out, in, &type), S_OK);
    ASSERT_EQ(graph->Disconnect(out), S_OK);
    ASSERT_EQ(graph->Disconnect(in), S_OK);
}

TEST_F(FilterGraphTest, ConnectRunPauseStopAndRemove) {
    ASSERT_EQ(graph->Connect(out, in), S_OK);
    EXPECT_EQ(AgreedSubtype(), 2u);
    out->ClearLog();
    in->ClearLog();

    ComPointer<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    OAFilterState state = -1;
    EXPECT_EQ(control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(source->State(), State_Running);
    EXPECT_EQ(sink->State(), State_Running);
    // The graph hands its reference clock to every filter before running.
    ASSERT_NE(source->Clock(), nullptr);
    EXPECT_EQ(source->Clock(), sink->Clock());
    REFERENCE_TIME streamTime = 0;
    EXPECT_EQ(source->CurrentStreamTime(&streamTime), S_OK);
    ASSERT_EQ(out->log.size(), 2u);
    EXPECT_EQ(out->log[0], "Activate");
    EXPECT_EQ(out->log[1].rfind("StartRunning ", 0), 0u);
    ASSERT_EQ(in->log.size(), 2u);
    EXPECT_EQ(in->log[0], "Activate");

    // While running the graph cannot disconnect them.
    EXPECT_EQ(graph->Disconnect(out), VFW_E_NOT_STOPPED);

    out->ClearLog();
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    EXPECT_EQ(control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(source->State(), State_Paused);
    EXPECT_TRUE(out->log.empty());

    ASSERT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(control->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(source->State(), State_Stopped);
    EXPECT_EQ(sink->State(), State_Stopped);
    EXPECT_EQ(out->log, (Log{"Deactivate"}));

    // Removing a connected filter disconnects it and takes it out of the graph.
    ASSERT_EQ(graph->RemoveFilter(sourceHolder.Get()), S_OK);
    EXPECT_FALSE(out->IsConnected());
    EXPECT_FALSE(in->IsConnected());
    EXPECT_EQ(source->Graph(), nullptr);
    EXPECT_EQ(source->FilterName(), nullptr);
    ASSERT_EQ(graph->RemoveFilter(sinkHolder.Get()), S_OK);
}

TEST_F(FilterGraphTest, ReleasingTheGraphWithConnectedFilters) {
    ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
    ComPointer<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid()), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    control.Reset();
    // TearDown checks that the graph stops, disconnects and lets go of both.
}

}  // namespace
}  // namespace qm::test
