/*
 * Runs a DirectShow graph once and measures how long a source takes to give its first decoded
 * video frame. TimeFirstFrame keeps the callback object outside the scope of the graph, and Run
 * does the work in order: create, load, connect, add a branch for each parser output, run, wait.
 * The sample callback is called by the graph while Run blocks on its event; it stores the time,
 * then signals. Every failure leaves Run early with the name of the step, and the destructor of
 * the graph cleans up whatever had been built by then.
 */
#include "bench/windows/FirstFrameGraph.h"

#include <dshow.h>
#include <qedit.h>
#include <uuids.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/Event.h"
#include "framework/ComPointer.h"
#include "framework/MediaTypeValue.h"
#include "framework/UncountedObject.h"
#include "tools/graph/GraphParts.h"
#include "bench/windows/Stopwatch.h"

namespace qm::bench {
namespace {

using graph::CreateObject;
using graph::FreePin;

// Notes when the first video sample arrives and wakes the waiting thread.
// Lives on the stack of the timing, which outlives the graph.
class FirstSample : public UncountedObject<ISampleGrabberCB, IID_ISampleGrabberCB> {
public:
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample*) override {
        // The exchange returns the old value, so just one call gets in, and later samples cannot
        // overwrite the time.
        if (!seen.exchange(true)) {
            // Written before the signal, because the waiting thread reads this plain double as
            // soon as it wakes.
            at = Now();
            arrived.Signal();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BufferCB(double, BYTE*, LONG) override { return S_OK; }

    Event arrived{TRUE};
    std::atomic<bool> seen{false};
    double at = 0;
};

// The graph and what it holds; stopped and emptied at the end of the scope,
// before the callback goes.
class Graph {
public:
    ~Graph() {
        // Stopping comes first, while the filters and the graph are still held, so that streaming
        // has ended before they are released. The pointer is null when Run failed before getting
        // the control interface.
        if (control) control->Stop();
        filters.clear();
        control.Reset();
        builder.Reset();
    }

    FirstFrame Run(IBaseFilter* source, const std::function<HRESULT()>& load, FirstSample* video) {
        FirstFrame result;
        auto fail = [&](const char* step, HRESULT hr) {
            result.failedStep = step;
            // A step can fail without a failing code, and E_FAIL then keeps the result from
            // looking like a success.
            result.hr = FAILED(hr) ? hr : E_FAIL;
            return result;
        };
        ComPointer<IBaseFilter> parser;
        ComPointer<IMediaFilter> clock;
        HRESULT hr = CreateObject(CLSID_FilterGraph, IID_IGraphBuilder, &builder);
        if (SUCCEEDED(hr)) hr = CreateObject(graph::CLSID_DecodingStreamParser, IID_IBaseFilter, &parser);
        if (SUCCEEDED(hr)) hr = builder->QueryInterface(IID_IMediaControl, control.ReceiveVoid());
        if (SUCCEEDED(hr)) hr = builder->QueryInterface(IID_IMediaFilter, clock.ReceiveVoid());
        if (FAILED(hr)) return fail("create the graph and the parser", hr);

        // The clock starts after the graph and the parser exist, so creating them is not counted,
        // while loading, connecting and starting the graph are.
        const double start = Now();
        if (FAILED(hr = load())) return fail("load the source", hr);
        result.loadSeconds = Now() - start;
        filters.push_back(ComPointer<IBaseFilter>::Share(source));
        filters.push_back(parser);
        if (FAILED(hr = builder->AddFilter(source, L"Source")) ||
            FAILED(hr = builder->AddFilter(parser.Get(), L"Parser")))
            return fail("add the source and the parser", hr);
        ComPointer<IPin> out = FreePin(source, PINDIR_OUTPUT), in = FreePin(parser.Get(), PINDIR_INPUT);
        if (!out || !in) return fail("find the source's and the parser's pins", E_FAIL);
        // ConnectDirect joins just these two pins and does not insert other filters, so the
        // measured path stays the same for every source.
        if (FAILED(hr = builder->ConnectDirect(out.Get(), in.Get(), nullptr))) return fail("connect the parser", hr);
        // Each round takes a parser output that is still unconnected, and AddBranch connects it,
        // so the next search finds another one or ends the loop. AddBranch must therefore not
        // report success with the pin left free.
        for (ComPointer<IPin> output; (output = FreePin(parser.Get(), PINDIR_OUTPUT));)
            if (FAILED(hr = AddBranch(output.Get(), video))) return fail("add a grabber and a renderer", hr);
        // No clock: each sample goes on as soon as it is decoded.
        if (FAILED(hr = clock->SetSyncSource(nullptr)) || FAILED(hr = control->Run())) return fail("run", hr);
        // Waits up to 60 seconds. A file without a video output also ends here, since no callback
        // was set and nothing signals the event.
        if (!video->arrived.Wait(60000)) return fail("decode a video frame", E_FAIL);
        result.hr = S_OK;
        // Uses the time noted in the callback, so the delay until this thread wakes is not
        // counted.
        result.seconds = video->at - start;
        return result;
    }

private:
    // A grabber and a null renderer behind one parser output; the callback
    // listens on video only.
    HRESULT AddBranch(IPin* output, FirstSample* video) {
        ComPointer<IBaseFilter> grabberFilter, renderer;
        ComPointer<ISampleGrabber> grabber;
        HRESULT hr = CreateObject(CLSID_SampleGrabber, IID_IBaseFilter, &grabberFilter);
        if (SUCCEEDED(hr)) hr = grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.ReceiveVoid());
        if (SUCCEEDED(hr)) hr = CreateObject(CLSID_NullRenderer, IID_IBaseFilter, &renderer);
        // The grabber need not keep a copy of each sample, which would add work to the timed path.
        if (SUCCEEDED(hr)) hr = grabber->SetBufferSamples(FALSE);
        // The count makes the names distinct: with the source and parser held, the first branch
        // gets 2, and as each branch adds two filters, the next gets 4.
        const std::wstring index = std::to_wstring(filters.size());
        if (SUCCEEDED(hr)) hr = builder->AddFilter(grabberFilter.Get(), (L"Grabber " + index).c_str());
        if (SUCCEEDED(hr)) hr = builder->AddFilter(renderer.Get(), (L"Renderer " + index).c_str());
        if (FAILED(hr)) return hr;
        filters.push_back(grabberFilter);
        filters.push_back(renderer);
        ComPointer<IPin> grabberIn = FreePin(grabberFilter.Get(), PINDIR_INPUT);
        ComPointer<IPin> grabberOut = FreePin(grabberFilter.Get(), PINDIR_OUTPUT);
        ComPointer<IPin> rendererIn = FreePin(renderer.Get(), PINDIR_INPUT);
        if (!grabberIn || !grabberOut || !rendererIn) return E_FAIL;
        if (FAILED(hr = builder->ConnectDirect(output, grabberIn.Get(), nullptr)) ||
            FAILED(hr = builder->ConnectDirect(grabberOut.Get(), rendererIn.Get(), nullptr)))
            return hr;
        MediaTypeValue type;
        // The type is known only once the pin is connected, so the test comes last. Other outputs
        // keep their branch without a callback, and their samples end in the null renderer.
        if (SUCCEEDED(grabber->GetConnectedMediaType(&type)) && type.majortype == MEDIATYPE_Video)
            hr = grabber->SetCallback(video, 0);
        return hr;
    }

    ComPointer<IGraphBuilder> builder;
    ComPointer<IMediaControl> control;
    std::vector<ComPointer<IBaseFilter>> filters;
};

}  // namespace

FirstFrame TimeFirstFrame(IBaseFilter* source, const std::function<HRESULT()>& load) {
    FirstSample video;
    FirstFrame result;
    {
        Graph graph;
        result = graph.Run(source, load, &video);
    }
    return result;
}

}  // namespace qm::bench
