// Drives the platform's filter graph for end-to-end tests: a given source
// filter, connected straight to a chosen parser, each parser output through a
// sample grabber (counting and fingerprinting its stream) into a null
// renderer, run without a clock to the end.
#pragma once

#include <dshow.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/PlatformTypes.h"
#include "framework/ComPointer.h"
#include "tools/graph/GraphParts.h"
#include "tests/com/graph/StreamGrabber.h"

namespace qm::test {

using graph::CLSID_DecodingStreamParser;

struct DecodedStream {
    GUID majorType{};
    GUID subtype{};
    long samples = 0;
    uint64_t bytes = 0;
    uint64_t hash = 0;
    std::vector<SampleTimes> times;
};

class DecodingGraph {
public:
    DecodingGraph() = default;
    ~DecodingGraph();
    DecodingGraph(const DecodingGraph&) = delete;
    DecodingGraph& operator=(const DecodingGraph&) = delete;

    // Each step returns S_OK or the failure, with the step named in FailedStep().
    HRESULT Create();
    // The source joins the graph under the given name (a reference is kept).
    HRESULT AddSource(IBaseFilter* source, LPCWSTR name);
    // The platform's File Source (Async) over a file.
    HRESULT AddFileSource(const std::wstring& path);
    // Source output to the parser's input, directly; then every parser output
    // to a grabber and a null renderer.
    HRESULT ConnectParser(REFCLSID parser);
    // Runs without a clock until the graph reports completion or the time is up.
    HRESULT RunToEnd(DWORD timeoutMs);
    // Stops the graph and lets go of every filter.
    void Close();

    // The parser's outputs in pin order, once the graph has run.
    std::vector<DecodedStream> Streams() const;
    // The source's output pin (no reference added); null before AddSource.
    IPin* SourcePin() const { return sourcePin.Get(); }
    const std::string& FailedStep() const { return failedStep; }

private:
    HRESULT Fail(const char* step, HRESULT hr);
    HRESULT AddBranch(IPin* parserOutput);

    struct Branch {
        ComPointer<IBaseFilter> grabberFilter;
        ComPointer<IBaseFilter> renderer;
        std::unique_ptr<StreamGrabber> callback;
        GUID majorType{};
        GUID subtype{};
    };

    ComPointer<IGraphBuilder> graph;
    ComPointer<IBaseFilter> source;
    ComPointer<IPin> sourcePin;
    ComPointer<IBaseFilter> parser;
    std::vector<Branch> branches;
    std::string failedStep;
};

// A readable form of a GUID, for reports.
std::string GuidText(const GUID& id);

}  // namespace qm::test
