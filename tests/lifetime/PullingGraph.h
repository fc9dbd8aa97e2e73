// One filter graph holding a segment source and, downstream, a stand-in for
// a parser whose input pin pulls: the test drives the source's IAsyncReader
// as a parser does, frame by frame with several reads in flight.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/PlatformTypes.h"
#include "framework/ComPointer.h"

namespace qm::test {

class PullingGraph {
public:
    PullingGraph() = default;
    ~PullingGraph() { Close(); }
    PullingGraph(const PullingGraph&) = delete;
    PullingGraph& operator=(const PullingGraph&) = delete;

    // Makes the graph, adds the source and the puller, connects them
    // directly and runs the graph. The step that failed is in FailedStep().
    HRESULT Build(IBaseFilter* source);
    IAsyncReader* Reader() const { return reader.Get(); }
    // Stops the graph and lets go of everything it holds.
    void Close();
    const std::string& FailedStep() const { return failedStep; }
    // Graphs made so far in the process, so that what the runtime's graph
    // itself keeps can be told apart from what the filter keeps.
    static long GraphsMade();

private:
    HRESULT Fail(const char* step, HRESULT hr);

    ComPointer<IGraphBuilder> graph;
    ComPointer<IBaseFilter> parser;
    ComPointer<IAsyncReader> reader;
    std::string failedStep;
};

// Judges `count` bytes delivered at virtual offset `at`: how many are wrong.
using ByteCheck = std::function<int64_t(int64_t at, const BYTE* bytes, long count)>;

struct PullResult {
    long frames = 0;
    long good = 0;  // came back whole, with the right bytes
    int64_t bytes = 0;
    int64_t wrongBytes = 0;
    HRESULT failure = S_OK;
    std::string failedStep;
    long Lost() const { return frames - good; }
};

// Reads the whole stream in frames of frameBytes, `depth` requests in flight,
// through an allocator the reader provides.
PullResult PullToEnd(IAsyncReader* reader, LONG frameBytes, int depth, const ByteCheck& check);

}  // namespace qm::test
