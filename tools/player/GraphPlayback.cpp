#include "tools/player/GraphPlayback.h"

#include <uuids.h>

#include <chrono>

#include "quillmark/ISegmentSourceInfo.h"
#include "framework/ComPointer.h"
#include "framework/MediaTypeValue.h"
#include "framework/TaskMemory.h"
#include "tools/graph/GraphParts.h"
#include "tools/player/ExtensionSource.h"

namespace qm::player {

using graph::CreateObject;
using graph::FreePin;

namespace {

// The failing step's name goes to *step; a failure that came back as a
// success code is reported as E_FAIL.
HRESULT Fail(std::string* step, const char* what, HRESULT result) {
    *step = what;
    // S_FALSE, for instance, is no failure to FAILED, so returning it unchanged would tell the
    // caller that the step had worked.
    return FAILED(result) ? result : E_FAIL;
}

// The filter's name in its graph: QueryFilterInfo hands a reference on the
// graph along with it, given back here.
bool FilterName(IBaseFilter* filter, std::wstring* name) {
    FILTER_INFO info = {};
    if (FAILED(filter->QueryFilterInfo(&info))) return false;
    ComPointer<IFilterGraph> graph(info.pGraph);
    *name = info.achName;
    return true;
}

// The graph Play builds and the parts it goes on to use.
struct PlaybackGraph {
    // Declared first and so destroyed last, after the pin and filter references below.
    ComPointer<IGraphBuilder> graph;
    ComPointer<IBaseFilter> source;
    ComPointer<IBaseFilter> grabberFilter;
    ComPointer<ISampleGrabber> sampleGrabber;
    ComPointer<IBaseFilter> renderer;
    ComPointer<IPin> sourceOut;
};

std::wstring ReportText(ISegmentSourceInfo* info, ULONG which, ULONG index, ULONG what) {
    TaskMemory<wchar_t> text;
    if (FAILED(info->GetReportText(which, index, what, text.Receive())) || !text) return L"";
    return text.Get();
}

// What our filter made of each entry of one of its reports (QM_REPORT_*).
void ReadSegments(ISegmentSourceInfo* info, ULONG which, PlaybackReport* report) {
    ULONG entries = 0;
    if (info->GetReportSummary(which, nullptr, nullptr, nullptr, &report->recordingDuration, &entries, nullptr,
                               nullptr) != S_OK)
        return;
    info->GetReportPictures(which, &report->recordingWidth, &report->recordingHeight, nullptr, nullptr, nullptr);
    for (ULONG i = 0; i < entries; ++i) {
        SegmentRow row;
        ULONG state = QM_ENTRY_SKIPPED;
        if (FAILED(info->GetReportEntry(which, i, &state, nullptr, nullptr, nullptr, nullptr, &row.usedBytes,
                                        &row.fileSize, nullptr, nullptr)))
            break;
        row.accepted = state == QM_ENTRY_ACCEPTED;
        row.path = ReportText(info, which, i, QM_TEXT_ENTRY_PATH);
        row.reason = ReportText(info, which, i, QM_TEXT_ENTRY_REASON);
        report->segments.push_back(row);
    }
}

// Why our filter's last load failed, in words: the list file's problem, or
// what became of the entries; empty when the report does not say.
std::wstring LoadFailureText(ISegmentSourceInfo* info) {
    std::wstring problem = ReportText(info, QM_REPORT_LAST_ATTEMPT, 0, QM_TEXT_LIST_PROBLEM);
    if (!problem.empty()) return problem;
    GUID subtype = GUID_NULL;
    ULONG entries = 0, accepted = 0;
    if (info->GetReportSummary(QM_REPORT_LAST_ATTEMPT, nullptr, &subtype, nullptr, nullptr, &entries, &accepted,
                               nullptr) != S_OK)
        return L"";
    if (entries == 0) return L"";
    if (subtype == GUID_NULL) return L"no segment opens as a stream of a known type";
    if (accepted == 0) return L"no segment file could be opened and used";
    return L"";
}

// The source registered for the file, and whether it is ours; when ours
// refused the file, its rows and reason go into the report.
HRESULT AddSource(PlaybackGraph& g, const std::wstring& file, PlaybackReport* report, std::string* step) {
    HRESULT hr = AddSourceForFile(g.graph.Get(), file, L"Source", &g.source, &report->sourceChoice);
    if (FAILED(hr)) {
        ComPointer<ISegmentSourceInfo> refused;
        if (report->sourceChoice.refused &&
            SUCCEEDED(report->sourceChoice.refused->QueryInterface(IID_ISegmentSourceInfo, refused.ReceiveVoid()))) {
            report->sourceIsQuillmark = true;
            ReadSegments(refused.Get(), QM_REPORT_LAST_ATTEMPT, report);
            report->loadFailure = LoadFailureText(refused.Get());
        }
        return Fail(step,
                    report->sourceChoice.byExtension ? "loading the file in its registered source" : "AddSourceFilter",
                    hr);
    }
    FilterName(g.source.Get(), &report->sourceName);
    ComPointer<ISegmentSourceInfo> info;
    report->sourceIsQuillmark = SUCCEEDED(g.source->QueryInterface(IID_ISegmentSourceInfo, info.ReceiveVoid()));
    if (report->sourceIsQuillmark) ReadSegments(info.Get(), QM_REPORT_SERVED, report);
    return S_OK;
}

// A sample grabber that takes RGB24 video into the callback, and a null
// renderer behind it.
HRESULT AddGrabberAndRenderer(PlaybackGraph& g, ISampleGrabberCB* callback, std::string* step) {
    HRESULT hr;
    if (FAILED(hr = CreateObject(CLSID_SampleGrabber, IID_IBaseFilter, &g.grabberFilter)) ||
        FAILED(hr = g.grabberFilter->QueryInterface(IID_ISampleGrabber, g.sampleGrabber.ReceiveVoid())) ||
        FAILED(hr = CreateObject(CLSID_NullRenderer, IID_IBaseFilter, &g.renderer)))
        return Fail(step, "create grabber and renderer", hr);
    // No format block is given, which leaves the frame size open; TakeFrameLayout reads it back
    // after the connection is made.
    AM_MEDIA_TYPE wanted = {};
    wanted.majortype = MEDIATYPE_Video;
    wanted.subtype = MEDIASUBTYPE_RGB24;
    wanted.formattype = FORMAT_VideoInfo;
    // The 0 selects SampleCB as the callback method; FrameGrabber's BufferCB only returns
    // E_NOTIMPL. The grabber need not keep a copy of its own, since the callback reads each sample
    // as it passes.
    if (FAILED(hr = g.sampleGrabber->SetMediaType(&wanted)) || FAILED(hr = g.sampleGrabber->SetBufferSamples(FALSE)) ||
        FAILED(hr = g.sampleGrabber->SetCallback(callback, 0)))
        return Fail(step, "set up grabber", hr);
    if (FAILED(hr = g.graph->AddFilter(g.grabberFilter.Get(), L"Grabber")) ||
        FAILED(hr = g.graph->AddFilter(g.renderer.Get(), L"Renderer")))
        return Fail(step, "AddFilter", hr);
    return S_OK;
}

// Source to grabber to renderer; the graph inserts whatever parser and
// decoder lead from the source's bytes to RGB24 frames.
HRESULT ConnectThroughGrabber(PlaybackGraph& g, std::string* step) {
    HRESULT hr;
    // Kept in g because DescribeSource later asks this pin for its connection type and length; the
    // other three pins serve only to connect.
    g.sourceOut = FreePin(g.source.Get(), PINDIR_OUTPUT);
    ComPointer<IPin> grabberIn = FreePin(g.grabberFilter.Get(), PINDIR_INPUT);
    ComPointer<IPin> grabberOut = FreePin(g.grabberFilter.Get(), PINDIR_OUTPUT);
    ComPointer<IPin> rendererIn = FreePin(g.renderer.Get(), PINDIR_INPUT);
    if (!g.sourceOut || !grabberIn || !grabberOut || !rendererIn) return Fail(step, "find pins", E_FAIL);
    if (FAILED(hr = g.graph->Connect(g.sourceOut.Get(), grabberIn.Get())))
        return Fail(step, "connect source to grabber", hr);
    if (FAILED(hr = g.graph->Connect(grabberOut.Get(), rendererIn.Get())))
        return Fail(step, "connect grabber to renderer", hr);
    return S_OK;
}

// Every filter of the connected graph, by name.
void ListFilters(PlaybackGraph& g, PlaybackReport* report) {
    ComPointer<IEnumFilters> filters;
    if (FAILED(g.graph->EnumFilters(filters.Receive()))) return;
    ComPointer<IBaseFilter> filter;
    while (filters->Next(1, filter.Receive(), nullptr) == S_OK) {
        std::wstring name;
        // A filter whose name cannot be read is left out, and the listing goes on with the next.
        if (!FilterName(filter.Get(), &name)) continue;
        if (!report->filters.empty()) report->filters += L", ";
        report->filters += name;
    }
}

// The source pin's subtype and length.
void DescribeSource(PlaybackGraph& g, PlaybackReport* report) {
    MediaTypeValue type;
    if (SUCCEEDED(g.sourceOut->ConnectionMediaType(&type))) report->subtype = type.subtype;
    ComPointer<IAsyncReader> reader;
    // A source pin without IAsyncReader leaves virtualBytes as it was; that is no failure.
    if (SUCCEEDED(g.sourceOut->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid()))) {
        LONGLONG available = 0;
        reader->Length(&report->virtualBytes, &available);
    }
}

// The frames' size, into the report and the grabber's layout.
void TakeFrameLayout(PlaybackGraph& g, FrameGrabber* grabber, PlaybackReport* report) {
    MediaTypeValue frameType;
    if (FAILED(g.sampleGrabber->GetConnectedMediaType(&frameType))) return;
    // The cast below needs both tests: the format type says which structure the block holds, the
    // size that all of it is there.
    if (frameType.formattype != FORMAT_VideoInfo || frameType.cbFormat < sizeof(VIDEOINFOHEADER)) return;
    const VIDEOINFOHEADER* video = reinterpret_cast<const VIDEOINFOHEADER*>(frameType.pbFormat);
    int width = video->bmiHeader.biWidth;
    // A negative biHeight marks rows stored top-down: -480 gives height 480 and topDown true,
    // while 480 gives the same height with bottom-up rows.
    int height = video->bmiHeader.biHeight < 0 ? -video->bmiHeader.biHeight : video->bmiHeader.biHeight;
    report->width = width;
    report->height = height;
    // Rows are padded to a multiple of 4 bytes: width 638 has 1914 bytes of pixels and a stride of
    // 1916, width 640 has 1920 and needs no padding.
    grabber->SetLayout(width, height, ((width * 3) + 3) & ~3, video->bmiHeader.biHeight < 0);
}

// Without a clock, from seekTo when it is not negative, until the graph
// completes or timeoutMs passes.
HRESULT RunToEnd(PlaybackGraph& g, REFERENCE_TIME seekTo, DWORD timeoutMs, PlaybackReport* report, std::string* step) {
    HRESULT hr;
    ComPointer<IMediaFilter> graphFilter;
    ComPointer<IMediaSeeking> seeking;
    ComPointer<IMediaControl> control;
    ComPointer<IMediaEvent> events;
    if (FAILED(hr = g.graph->QueryInterface(IID_IMediaFilter, graphFilter.ReceiveVoid())) ||
        FAILED(hr = g.graph->QueryInterface(IID_IMediaSeeking, seeking.ReceiveVoid())) ||
        FAILED(hr = g.graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid())) ||
        FAILED(hr = g.graph->QueryInterface(IID_IMediaEvent, events.ReceiveVoid())))
        return Fail(step, "graph interfaces", hr);
    // No clock: every frame is delivered as soon as it is decoded.
    if (FAILED(hr = graphFilter->SetSyncSource(nullptr))) return Fail(step, "SetSyncSource", hr);
    // Not checked: a graph that cannot tell its duration may still play.
    seeking->GetDuration(&report->duration);
    // Done before Run, so that the graph does not set out from the beginning of the file first.
    if (seekTo >= 0) {
        REFERENCE_TIME position = seekTo;
        if (FAILED(hr = seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning)))
            return Fail(step, "SetPositions", hr);
    }

    auto started = std::chrono::steady_clock::now();
    if (FAILED(hr = control->Run())) return Fail(step, "Run", hr);
    long code = 0;
    // A timeout comes back as E_ABORT. A timeoutMs of INFINITE turns into -1 in the cast, which
    // waits without limit.
    hr = events->WaitForCompletion(static_cast<long>(timeoutMs), &code);
    report->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    report->completion = code;
    // Comes before the results are judged, so that a run that timed out is stopped as well, and
    // after the time is taken, so that stopping does not count towards seconds.
    control->Stop();
    if (hr == VFW_E_WRONG_STATE || hr == E_ABORT) return Fail(step, "playback did not complete", hr);
    if (FAILED(hr)) return Fail(step, "WaitForCompletion", hr);
    // The wait also succeeds when an error or a user abort ended the run. Those count as failures
    // here, and report->completion keeps the event code that tells them apart.
    if (code != EC_COMPLETE) return Fail(step, "playback ended without EC_COMPLETE", E_FAIL);
    return S_OK;
}

}  // namespace

HRESULT GraphPlayback::Play(const std::wstring& file, REFERENCE_TIME seekTo, DWORD timeoutMs, PlaybackReport* report,
                            std::string* step) {
    PlaybackGraph g;
    HRESULT hr = CreateObject(CLSID_FilterGraph, IID_IGraphBuilder, &g.graph);
    if (FAILED(hr)) return Fail(step, "create graph", hr);
    // The first failure skips the remaining steps, and *step already holds its name, so hr is
    // returned as it is.
    if (FAILED(hr = AddSource(g, file, report, step)) || FAILED(hr = AddGrabberAndRenderer(g, grabber, step)) ||
        FAILED(hr = ConnectThroughGrabber(g, step)))
        return hr;
    ListFilters(g, report);
    DescribeSource(g, report);
    TakeFrameLayout(g, grabber, report);
    return RunToEnd(g, seekTo, timeoutMs, report, step);
}

}  // namespace qm::player
