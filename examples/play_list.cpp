// play_list.cpp: plays a segmented recording to its end through the
// Quillmark source filter, from C++, with nothing of Quillmark's but its
// public headers. The list crosses into the filter as plain wide strings
// (ISegmentPathsLoad), so this program may be built with any compiler and
// standard library, whatever the filter was built with.
//
//   play_list_cpp LIST.dzl              opens the list file (IFileSourceFilter::Load)
//   play_list_cpp SEG1.avi SEG2.avi ... hands the segments over as they are
//                                       (ISegmentPathsLoad::LoadSegmentPaths)
//
// Quillmark must be registered (install.cmd). Build it from the release
// folder (x64; use i686-w64-mingw32-g++ for x86):
//   x86_64-w64-mingw32-g++ -std=c++98 -Wall -Iinclude examples/play_list.cpp -o play_list_cpp.exe -static -lstrmiids -lole32 -luuid
// or with MSVC:
//   cl /EHsc /Iinclude examples\play_list.cpp strmiids.lib ole32.lib
//
// Exit status: 0 when the graph played to the end, 1 otherwise.
#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <string>
#include <vector>

// The GUIDs of Quillmark are defined in this file, and nowhere else.
#include <initguid.h>

#include "quillmark/Quillmark.h"

// In the platform's GUID library, though not every SDK's headers declare it.
EXTERN_C const CLSID CLSID_NullRenderer;

namespace {

// One COM reference, released when the holder goes. The example's own: it
// builds with nothing of Quillmark's but the public headers, as C++98.
template <typename Interface>
class Ref {
public:
    Ref() : pointer(NULL) {}
    ~Ref() { Reset(); }
    Interface* operator->() const { return pointer; }
    Interface* Get() const { return pointer; }
    Interface** Receive() {
        Reset();
        return &pointer;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    void Reset() {
        if (pointer != NULL) pointer->Release();  // the one place a reference is given back
        pointer = NULL;
    }

private:
    Ref(const Ref&);
    Ref& operator=(const Ref&);
    Interface* pointer;
};

struct ComScope {
    HRESULT result;
    ComScope() : result(CoInitialize(NULL)) {}
    ~ComScope() {
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

int Failed(const std::string& what, HRESULT hr) {
    std::fprintf(stderr, "play_list_cpp: %s failed (0x%08lX)\n", what.c_str(), static_cast<unsigned long>(hr));
    return 1;
}

// Wide text in the code page, for the console.
std::string Narrow(LPCWSTR text) {
    if (text == NULL) return std::string();
    int length = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    if (length <= 1) return std::string();
    std::vector<char> narrow(static_cast<size_t>(length));
    WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], length, NULL, NULL);
    return std::string(&narrow[0]);
}

// A text of the info interface, freed here.
std::string ReportText(ISegmentSourceInfo* info, ULONG report, ULONG index, ULONG what) {
    LPWSTR text = NULL;
    if (FAILED(info->GetReportText(report, index, what, &text))) return std::string();
    std::string narrow = Narrow(text);
    CoTaskMemFree(text);
    return narrow;
}

// A failed load: its code, then why, from the last attempt's report (the
// list file's problem, or what became of its entries), and its entries.
int LoadFailed(IBaseFilter* source, const std::string& what, HRESULT hr) {
    std::fprintf(stderr, "play_list_cpp: %s failed (0x%08lX)", what.c_str(), static_cast<unsigned long>(hr));
    Ref<ISegmentSourceInfo> info;
    if (FAILED(source->QueryInterface(IID_ISegmentSourceInfo, info.ReceiveVoid()))) {
        std::fprintf(stderr, "\n");
        return 1;
    }
    std::string why = ReportText(info.Get(), QM_REPORT_LAST_ATTEMPT, 0, QM_TEXT_LIST_PROBLEM);
    GUID subtype = GUID_NULL;
    ULONG entries = 0, accepted = 0;
    info->GetReportSummary(QM_REPORT_LAST_ATTEMPT, NULL, &subtype, NULL, NULL, &entries, &accepted, NULL);
    if (why.empty() && entries > 0 && subtype == GUID_NULL) why = "no segment opens as a stream of a known type";
    if (why.empty() && entries > 0 && accepted == 0) why = "no segment file could be opened and used";
    std::fprintf(stderr, "%s%s\n", why.empty() ? "" : ": ", why.c_str());
    for (ULONG i = 0; i < entries; ++i) {
        ULONG state = QM_ENTRY_SKIPPED;
        info->GetReportEntry(QM_REPORT_LAST_ATTEMPT, i, &state, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
        std::fprintf(stderr, "  %s: %s (%s)\n", state == QM_ENTRY_ACCEPTED ? "accepted" : "skipped",
                     ReportText(info.Get(), QM_REPORT_LAST_ATTEMPT, i, QM_TEXT_ENTRY_PATH).c_str(),
                     ReportText(info.Get(), QM_REPORT_LAST_ATTEMPT, i, QM_TEXT_ENTRY_REASON).c_str());
    }
    return 1;
}

std::wstring Widen(const char* text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    if (length <= 1) return std::wstring();
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
    return std::wstring(&wide[0]);
}

HRESULT LoadSource(IBaseFilter* source, const std::vector<std::wstring>& names) {
    HRESULT hr;
    if (names.size() == 1) {
        Ref<IFileSourceFilter> fileSource;
        if (FAILED(hr = source->QueryInterface(IID_IFileSourceFilter, fileSource.ReceiveVoid()))) return hr;
        return fileSource->Load(names[0].c_str(), NULL);
    }
    // The array and its strings stay this program's; the filter copies them.
    std::vector<LPCWSTR> paths;
    for (size_t i = 0; i < names.size(); ++i) paths.push_back(names[i].c_str());
    Ref<ISegmentPathsLoad> pathsLoad;
#if defined(__CRT_UUID_DECL) || defined(_MSC_VER)
    hr = source->QueryInterface(__uuidof(ISegmentPathsLoad), pathsLoad.ReceiveVoid());
#else
    hr = source->QueryInterface(IID_ISegmentPathsLoad, pathsLoad.ReceiveVoid());
#endif
    if (FAILED(hr)) return hr;
    return pathsLoad->LoadSegmentPaths(&paths[0], static_cast<ULONG>(paths.size()));
}

void OutputPin(IBaseFilter* filter, Ref<IPin>* found) {
    Ref<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Receive()))) return;
    Ref<IPin> pin;
    while (pins->Next(1, pin.Receive(), NULL) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
            pin->AddRef();
            *found->Receive() = pin.Get();
            return;
        }
    }
}

int Play(IBaseFilter* source) {
    HRESULT hr;
    Ref<IGraphBuilder> graph;
    if (FAILED(hr = CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     graph.ReceiveVoid())))
        return Failed("creating the filter graph", hr);
    // A player lets Render find a video renderer for the screen; this one
    // draws nothing, so that it runs on a machine without a display too:
    // Render uses the renderer already in the graph.
    Ref<IBaseFilter> renderer;
    if (FAILED(hr = CoCreateInstance(CLSID_NullRenderer, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     renderer.ReceiveVoid())))
        return Failed("creating the null renderer", hr);
    if (FAILED(hr = graph->AddFilter(source, L"Quillmark"))) return Failed("adding the source", hr);
    if (FAILED(hr = graph->AddFilter(renderer.Get(), L"Renderer"))) return Failed("adding the renderer", hr);
    Ref<IPin> output;
    OutputPin(source, &output);
    if (output.Get() == NULL) return Failed("finding the source's output pin", E_FAIL);
    if (FAILED(hr = graph->Render(output.Get()))) return Failed("rendering the source", hr);

    Ref<IMediaControl> control;
    Ref<IMediaEvent> events;
    Ref<IMediaSeeking> seeking;
    if (FAILED(hr = graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid())) ||
        FAILED(hr = graph->QueryInterface(IID_IMediaEvent, events.ReceiveVoid())) ||
        FAILED(hr = graph->QueryInterface(IID_IMediaSeeking, seeking.ReceiveVoid())))
        return Failed("asking the graph for its control", hr);
    if (FAILED(hr = control->Run())) return Failed("running the graph", hr);
    long code = 0;
    hr = events->WaitForCompletion(120000, &code);
    control->Stop();
    if (FAILED(hr)) return Failed("waiting for the end", hr);
    if (code != EC_COMPLETE) {
        std::fprintf(stderr, "play_list_cpp: the graph stopped with event %ld\n", code);
        return 1;
    }
    LONGLONG duration = 0;
    seeking->GetDuration(&duration);
    std::printf("played to the end: %ld.%03ld s\n", static_cast<long>(duration / 10000000),
                static_cast<long>(duration / 10000 % 1000));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: play_list_cpp LIST.dzl|LIST.mzl\n       play_list_cpp SEGMENT1 SEGMENT2 ...\n");
        return 2;
    }
    std::vector<std::wstring> names;
    for (int i = 1; i < argc; ++i) names.push_back(Widen(argv[i]));
    ComScope com;
    if (FAILED(com.result)) return Failed("CoInitialize", com.result);
    Ref<IBaseFilter> source;
    HRESULT hr =
        CoCreateInstance(CLSID_SegmentSourceFilter, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.ReceiveVoid());
    if (FAILED(hr)) return Failed("creating the Quillmark filter (is it registered?)", hr);
    if (FAILED(hr = LoadSource(source.Get(), names)))
        return LoadFailed(source.Get(), names.size() == 1 ? "loading the list" : "loading the segments", hr);
    return Play(source.Get());
}
