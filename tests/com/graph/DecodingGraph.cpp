/*
 * Builds a graph that sends each output of a parser through a sample grabber into a null renderer,
 * runs it without a clock and reports what every stream delivered. The calls go in order: Create,
 * then AddSource or AddFileSource, then ConnectParser, RunToEnd and Streams. Each step hands back
 * an HRESULT, and a failing one leaves its description in failedStep. The branches own the
 * callbacks that the grabbers call, so Close releases the filters and the graph while those
 * callbacks still exist.
 */
#include "tests/com/graph/DecodingGraph.h"

#include <uuids.h>

#include <cstdio>

#include "framework/MediaTypeValue.h"

namespace qm::test {

using graph::CreateObject;
using graph::FreePin;

namespace {

// A failed enumeration gives an empty list, which ConnectParser reports as missing outputs.
std::vector<ComPointer<IPin>> OutputPins(IBaseFilter* filter) {
    std::vector<ComPointer<IPin>> outputs;
    ComPointer<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Receive()))) return outputs;
    ComPointer<IPin> pin;
    // Next answers S_FALSE at the end, which is a success code too, so the loop has to test for
    // S_OK exactly or it would not stop. The count pointer may be null because one pin at a time
    // is asked for.
    while (pins->Next(1, pin.Receive(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) outputs.push_back(pin);
    }
    return outputs;
}

}  // namespace

std::string GuidText(const GUID& id) {
    // The text takes 38 characters, braces and hyphens included, and the closing zero makes 39.
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                  id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
    return text;
}

// A graph whose setup failed halfway is stopped and released in the same order as a finished one.
DecodingGraph::~DecodingGraph() { Close(); }

// Turns a success code into E_FAIL, so "return Fail(...)" cannot report success by accident.
// Callers return at once, which keeps the description of the step that failed first.
HRESULT DecodingGraph::Fail(const char* step, HRESULT hr) {
    failedStep = step;
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT DecodingGraph::Create() {
    HRESULT hr = CreateObject(CLSID_FilterGraph, IID_IGraphBuilder, &graph);
    return FAILED(hr) ? Fail("create the filter graph", hr) : S_OK;
}

// Needs the graph from Create. The filter is borrowed from the caller, so a reference of our own
// is taken; sourcePin is what ConnectParser later connects from.
HRESULT DecodingGraph::AddSource(IBaseFilter* filter, LPCWSTR name) {
    HRESULT hr = graph->AddFilter(filter, name);
    if (FAILED(hr)) return Fail("add the source", hr);
    source = ComPointer<IBaseFilter>::Share(filter);
    sourcePin = FreePin(filter, PINDIR_OUTPUT);
    return sourcePin ? S_OK : Fail("find the source's output", E_FAIL);
}

HRESULT DecodingGraph::AddFileSource(const std::wstring& path) {
    ComPointer<IBaseFilter> fileSource;
    ComPointer<IFileSourceFilter> loader;
    HRESULT hr = CreateObject(CLSID_AsyncReader, IID_IBaseFilter, &fileSource);
    if (FAILED(hr)) return Fail("create the file source", hr);
    hr = fileSource->QueryInterface(IID_IFileSourceFilter, loader.ReceiveVoid());
    // The file is loaded before the filter joins the graph, so AddSource looks for the output of a
    // source that already has its data. The null type leaves it to the filter to work out the
    // format.
    if (SUCCEEDED(hr)) hr = loader->Load(path.c_str(), nullptr);
    if (FAILED(hr)) return Fail("load the file source", hr);
    return AddSource(fileSource.Get(), L"File Source");
}

HRESULT DecodingGraph::ConnectParser(REFCLSID parserClass) {
    HRESULT hr = CreateObject(parserClass, IID_IBaseFilter, &parser);
    if (FAILED(hr)) return Fail("create the parser", hr);
    if (FAILED(hr = graph->AddFilter(parser.Get(), L"Parser"))) return Fail("add the parser", hr);
    ComPointer<IPin> parserInput = FreePin(parser.Get(), PINDIR_INPUT);
    if (!parserInput) return Fail("find the parser's input", E_FAIL);
    if (FAILED(hr = graph->ConnectDirect(sourcePin.Get(), parserInput.Get(), nullptr)))
        return Fail("connect the source to the parser", hr);
    // Listed only after the source is connected, since parsers commonly create their outputs from
    // what they read there. Collecting them first also keeps the enumerator out of the way while
    // the branches are being connected.
    std::vector<ComPointer<IPin>> outputs = OutputPins(parser.Get());
    if (outputs.empty()) return Fail("find the parser's outputs", E_FAIL);
    for (auto& output : outputs)
        if (FAILED(hr = AddBranch(output.Get()))) return hr;
    return S_OK;
}

HRESULT DecodingGraph::AddBranch(IPin* parserOutput) {
    Branch branch;
    // On the heap, because the grabber keeps the bare address. It stays the same when the branch
    // is moved into the vector and when the vector grows.
    branch.callback = std::make_unique<StreamGrabber>();
    ComPointer<ISampleGrabber> grabber;
    HRESULT hr = CreateObject(CLSID_SampleGrabber, IID_IBaseFilter, &branch.grabberFilter);
    if (SUCCEEDED(hr)) hr = branch.grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.ReceiveVoid());
    if (SUCCEEDED(hr)) hr = CreateObject(CLSID_NullRenderer, IID_IBaseFilter, &branch.renderer);
    if (FAILED(hr)) return Fail("create a grabber and a renderer", hr);
    // Every decoded type is taken as it comes; the callback sees each sample.
    if (FAILED(hr = grabber->SetBufferSamples(FALSE)) || FAILED(hr = grabber->SetCallback(branch.callback.get(), 0)))
        return Fail("set up a grabber", hr);
    // The number of finished branches serves as the index: the first pair is "Grabber 0" and
    // "Renderer 0", the next gets 1, so the names in the graph do not clash.
    const std::wstring index = std::to_wstring(branches.size());
    if (FAILED(hr = graph->AddFilter(branch.grabberFilter.Get(), (L"Grabber " + index).c_str())) ||
        FAILED(hr = graph->AddFilter(branch.renderer.Get(), (L"Renderer " + index).c_str())))
        return Fail("add a grabber and a renderer", hr);
    ComPointer<IPin> grabberIn = FreePin(branch.grabberFilter.Get(), PINDIR_INPUT);
    ComPointer<IPin> grabberOut = FreePin(branch.grabberFilter.Get(), PINDIR_OUTPUT);
    ComPointer<IPin> rendererIn = FreePin(branch.renderer.Get(), PINDIR_INPUT);
    if (!grabberIn || !grabberOut || !rendererIn) return Fail("find the grabber's pins", E_FAIL);
    if (FAILED(hr = graph->ConnectDirect(parserOutput, grabberIn.Get(), nullptr)))
        return Fail("connect a parser output to its grabber", hr);
    // The grabber passes on the type it receives, so its input has to be connected before its
    // output has a type to offer.
    if (FAILED(hr = graph->ConnectDirect(grabberOut.Get(), rendererIn.Get(), nullptr)))
        return Fail("connect a grabber to its renderer", hr);
    MediaTypeValue type;  // the answer's format block and pUnk are freed with it
    // Failing to learn the type is not an error; the branch then keeps the type values it started
    // with.
    if (SUCCEEDED(grabber->GetConnectedMediaType(&type))) {
        branch.majorType = type.majortype;
        branch.subtype = type.subtype;
    }
    branches.push_back(std::move(branch));
    return S_OK;
}

HRESULT DecodingGraph::RunToEnd(DWORD timeoutMs) {
    ComPointer<IMediaFilter> graphFilter;
    ComPointer<IMediaControl> control;
    ComPointer<IMediaEvent> events;
    HRESULT hr;
    if (FAILED(hr = graph->QueryInterface(IID_IMediaFilter, graphFilter.ReceiveVoid())) ||
        FAILED(hr = graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid())) ||
        FAILED(hr = graph->QueryInterface(IID_IMediaEvent, events.ReceiveVoid())))
        return Fail("get the graph's control interfaces", hr);
    // No clock: every sample goes through as soon as it is decoded.
    if (FAILED(hr = graphFilter->SetSyncSource(nullptr))) return Fail("remove the clock", hr);
    if (FAILED(hr = control->Run())) return Fail("run", hr);
    long code = 0;
    // An INFINITE timeout becomes -1 in the cast, which WaitForCompletion also takes as waiting
    // without limit.
    hr = events->WaitForCompletion(static_cast<long>(timeoutMs), &code);
    // Stopped before the result is judged, so the graph does not go on running after a timeout or
    // an error.
    control->Stop();
    if (hr == E_ABORT || hr == VFW_E_WRONG_STATE) return Fail("complete within the time", hr);
    if (FAILED(hr)) return Fail("wait for completion", hr);
    // The wait also succeeds when playback ends through an error or an abort, and only the event
    // code tells these apart. As hr holds a success code here, E_FAIL is given instead.
    if (code != EC_COMPLETE) return Fail("end with EC_COMPLETE", E_FAIL);
    return S_OK;
}

// Can be called more than once: a second call finds the graph null and the pointers empty. The
// branches themselves stay, with their callbacks, so Streams still has its results afterwards.
void DecodingGraph::Close() {
    if (graph) {
        ComPointer<IMediaControl> control;
        // Stopping first ends the delivery of samples before the filters are let go.
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid()))) control->Stop();
    }
    // Filters leave the graph before the grabbers' callbacks are destroyed.
    sourcePin.Reset();
    source.Reset();
    parser.Reset();
    for (auto& branch : branches) {
        branch.grabberFilter.Reset();
        branch.renderer.Reset();
    }
    graph.Reset();
}

// One entry for each branch, in the order of the parser's outputs. It is meant for after RunToEnd,
// when the graph is stopped and the callbacks' totals no longer change.
std::vector<DecodedStream> DecodingGraph::Streams() const {
    std::vector<DecodedStream> streams;
    for (const auto& branch : branches) {
        DecodedStream stream;
        stream.majorType = branch.majorType;
        stream.subtype = branch.subtype;
        stream.samples = branch.callback->Samples();
        stream.bytes = branch.callback->Bytes();
        stream.hash = branch.callback->Hash();
        stream.times = branch.callback->Times();
        streams.push_back(stream);
    }
    return streams;
}

}  // namespace qm::test
