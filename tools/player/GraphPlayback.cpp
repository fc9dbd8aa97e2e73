#include "tools/player/GraphPlayback.h"

#include <chrono>

#include <uuids.h>

#include "framework/ComPointer.h"
#include "quillmark/QuillmarkGuids.h"
#include "tools/graph/GraphParts.h"
#include "tools/player/ExtensionSource.h"

namespace qm::player {

using graph::CreateObject;
using graph::FreePin;

HRESULT GraphPlayback::Play(const std::wstring& file, REFERENCE_TIME seekTo, DWORD timeoutMs,
                            PlaybackReport* report, std::string* step) {
    HRESULT hr;
    auto fail = [&](const char* what, HRESULT result) {
        *step = what;
        return FAILED(result) ? result : E_FAIL;
    };

    ComPointer<IGraphBuilder> graph;
    if (FAILED(hr = CreateObject(CLSID_FilterGraph, IID_IGraphBuilder, &graph))) return fail("create graph", hr);

    ComPointer<IBaseFilter> source;
    if (FAILED(hr = AddSourceForFile(graph.Get(), file, L"Source", &source, &report->sourceChoice)))
        return fail(report->sourceChoice.byExtension ? "loading the file in its registered source" : "AddSourceFilter",
                    hr);
    FILTER_INFO info = {};
    if (SUCCEEDED(source->QueryFilterInfo(&info))) {
        report->sourceName = info.achName;
        if (info.pGraph != nullptr) info.pGraph->Release();
    }
    ComPointer<IUnknown> privateInterface;
    report->sourceIsQuillmark =
        SUCCEEDED(source->QueryInterface(IID_ISegmentListLoad, privateInterface.ReceiveVoid()));

    ComPointer<IBaseFilter> grabberFilter;
    ComPointer<ISampleGrabber> sampleGrabber;
    ComPointer<IBaseFilter> renderer;
    if (FAILED(hr = CreateObject(CLSID_SampleGrabber, IID_IBaseFilter, &grabberFilter)) ||
        FAILED(hr = grabberFilter->QueryInterface(IID_ISampleGrabber, sampleGrabber.ReceiveVoid())) ||
        FAILED(hr = CreateObject(CLSID_NullRenderer, IID_IBaseFilter, &renderer)))
        return fail("create grabber and renderer", hr);
    AM_MEDIA_TYPE wanted = {};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    wanted.formattype = FORMAT_VideoInfo;
    if (FAILED(hr = sampleGrabber->SetMediaType(&wanted)) || FAILED(hr = sampleGrabber->SetBufferSamples(FALSE)) ||
        FAILED(hr = sampleGrabber->SetCallback(grabber, 0)))
        return fail("set up grabber", hr);
    if (FAILED(hr = graph->AddFilter(grabberFilter.Get(), L"Grabber")) ||
        FAILED(hr = graph->AddFilter(renderer.Get(), L"Renderer")))
        return fail("AddFilter", hr);

    ComPointer<IPin> sourceOut = FreePin(source.Get(), PINDIR_OUTPUT);
    ComPointer<IPin> grabberIn = FreePin(grabberFilter.Get(), PINDIR_INPUT);
    ComPointer<IPin> grabberOut = FreePin(grabberFilter.Get(), PINDIR_OUTPUT);
    ComPointer<IPin> rendererIn = FreePin(renderer.Get(), PINDIR_INPUT);
    if (!sourceOut || !grabberIn || !grabberOut || !rendererIn) return fail("find pins", E_FAIL);
    // The graph inserts whatever parser and decoder lead from the source's bytes to RGB24 frames.
    if (FAILED(hr = graph->Connect(sourceOut.Get(), grabberIn.Get()))) return fail("connect source to grabber", hr);
    if (FAILED(hr = graph->Connect(grabberOut.Get(), rendererIn.Get())))
        return fail("connect grabber to renderer", hr);

    ComPointer<IEnumFilters> filters;
    if (SUCCEEDED(graph->EnumFilters(filters.Receive()))) {
        ComPointer<IBaseFilter> filter;
        while (filters->Next(1, filter.Receive(), nullptr) == S_OK) {
            FILTER_INFO filterInfo = {};
            if (FAILED(filter->QueryFilterInfo(&filterInfo))) continue;
            if (!report->filters.empty()) report->filters += L", ";
            report->filters += filterInfo.achName;
            if (filterInfo.pGraph != nullptr) filterInfo.pGraph->Release();
        }
    }

    AM_MEDIA_TYPE type = {};
    if (SUCCEEDED(sourceOut->ConnectionMediaType(&type))) {
        report->subtype = type.subtype;
        CoTaskMemFree(type.pbFormat);
        if (type.pUnk != nullptr) type.pUnk->Release();
    }
    ComPointer<IAsyncReader> reader;
    if (SUCCEEDED(sourceOut->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid()))) {
        LONGLONG available = 0;
        reader->Length(&report->virtualBytes, &available);
    }
    AM_MEDIA_TYPE frameType = {};
    if (SUCCEEDED(sampleGrabber->GetConnectedMediaType(&frameType))) {
        if (frameType.formattype == FORMAT_VideoInfo && frameType.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            const VIDEOINFOHEADER* video = reinterpret_cast<const VIDEOINFOHEADER*>(frameType.pbFormat);
            int width = video->bmiHeader.biWidth;
            int height = video->bmiHeader.biHeight < 0 ? -video->bmiHeader.biHeight : video->bmiHeader.biHeight;
            report->width = width;
            report->height = height;
            grabber->SetLayout(width, height, ((width * 3) + 3) & ~3, video->bmiHeader.biHeight < 0);
        }
        CoTaskMemFree(frameType.pbFormat);
        if (frameType.pUnk != nullptr) frameType.pUnk->Release();
    }

    ComPointer<IMediaFilter> graphFilter;
    ComPointer<IMediaSeeking> seeking;
    ComPointer<IMediaControl> control;
    ComPointer<IMediaEvent> events;
    if (FAILED(hr = graph->QueryInterface(IID_IMediaFilter, graphFilter.ReceiveVoid())) ||
        FAILED(hr = graph->QueryInterface(IID_IMediaSeeking, seeking.ReceiveVoid())) ||
        FAILED(hr = graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid())) ||
        FAILED(hr = graph->QueryInterface(IID_IMediaEvent, events.ReceiveVoid())))
        return fail("graph interfaces", hr);
    // No clock: every frame is delivered as soon as it is decoded.
    if (FAILED(hr = graphFilter->SetSyncSource(nullptr))) return fail("SetSyncSource", hr);
    seeking->GetDuration(&report->duration);
    if (seekTo >= 0) {
        REFERENCE_TIME position = seekTo;
        if (FAILED(hr = seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning)))
            return fail("SetPositions", hr);
    }

    auto started = std::chrono::steady_clock::now();
    if (FAILED(hr = control->Run())) return fail("Run", hr);
    long code = 0;
    hr = events->WaitForCompletion(static_cast<long>(timeoutMs), &code);
    report->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report->completion = code;
    control->Stop();
    if (hr == VFW_E_WRONG_STATE || hr == E_ABORT) return fail("playback did not complete", hr);
    if (FAILED(hr)) return fail("WaitForCompletion", hr);
    if (code != EC_COMPLETE) return fail("playback ended without EC_COMPLETE", E_FAIL);
    return S_OK;
}

}  // namespace qm::player
