/* play_list.c: plays a segmented recording to its end through the Quillmark
 * source filter, from C, with nothing of Quillmark's but its public headers.
 *
 *   play_list LIST.dzl              opens the list file (IFileSourceFilter::Load)
 *   play_list SEG1.avi SEG2.avi ... hands the segments over as they are
 *                                   (ISegmentPathsLoad::LoadSegmentPaths)
 *
 * Quillmark must be registered (install.cmd). Build it from the release
 * folder (x64; use i686-w64-mingw32-gcc for x86):
 *   x86_64-w64-mingw32-gcc -std=c89 -pedantic -Wall -Iinclude examples/play_list.c -o play_list.exe -lstrmiids -lole32 -luuid
 * or with MSVC:
 *   cl /Iinclude examples\play_list.c strmiids.lib ole32.lib
 *
 * Exit status: 0 when the graph played to the end, 1 otherwise.
 */
#include <stdio.h>
#include <stdlib.h>

/* The platform's C helpers (IBaseFilter_Release and the like). */
#define COBJMACROS
#include <windows.h>
#include <dshow.h>

/* The GUIDs of Quillmark are defined in this file, and nowhere else. */
#include <initguid.h>

#include "quillmark/Quillmark.h"

/* In the platform's GUID library, though not every SDK's headers declare it. */
EXTERN_C const CLSID CLSID_NullRenderer;

static int Failed(const char* what, HRESULT hr) {
    fprintf(stderr, "play_list: %s failed (0x%08lX)\n", what, (unsigned long)hr);
    return 1;
}

/* The name in the ANSI code page as a wide string, freed by the caller. */
static WCHAR* Widen(const char* text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    WCHAR* wide;
    if (length <= 0) return NULL;
    wide = (WCHAR*)malloc(sizeof(WCHAR) * (size_t)length);
    if (wide != NULL) MultiByteToWideChar(CP_ACP, 0, text, -1, wide, length);
    return wide;
}

/* Wide text in the code page (C89's printf has no %ls). */
static void PrintWide(LPCWSTR text, FILE* out) {
    char narrow[1024];
    narrow[0] = '\0';
    if (text != NULL) WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, (int)sizeof narrow, NULL, NULL);
    fputs(narrow, out);
}

/* Loads the filter either from a list file or from the segment paths. */
static HRESULT LoadSource(IBaseFilter* source, int count, char** names) {
    HRESULT hr;
    int i;
    if (count == 1) {
        IFileSourceFilter* fileSource = NULL;
        WCHAR* name = Widen(names[0]);
        if (name == NULL) return E_OUTOFMEMORY;
        hr = IBaseFilter_QueryInterface(source, &IID_IFileSourceFilter, (void**)&fileSource);
        if (SUCCEEDED(hr)) {
            hr = IFileSourceFilter_Load(fileSource, name, NULL);
            IFileSourceFilter_Release(fileSource);
        }
        free(name);
    } else {
        ISegmentPathsLoad* pathsLoad = NULL;
        LPCWSTR* paths = (LPCWSTR*)calloc((size_t)count, sizeof(LPCWSTR));
        if (paths == NULL) return E_OUTOFMEMORY;
        hr = S_OK;
        for (i = 0; i < count && SUCCEEDED(hr); ++i)
            if ((paths[i] = Widen(names[i])) == NULL) hr = E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = IBaseFilter_QueryInterface(source, &IID_ISegmentPathsLoad, (void**)&pathsLoad);
        if (SUCCEEDED(hr)) {
            hr = ISegmentPathsLoad_LoadSegmentPaths(pathsLoad, paths, (ULONG)count);
            ISegmentPathsLoad_Release(pathsLoad);
        }
        for (i = 0; i < count; ++i) free((void*)paths[i]);
        free((void*)paths);
    }
    return hr;
}

/* What the filter made of each entry of a report (QM_REPORT_*), from its
 * info interface: a missing segment is skipped, and this is where a host
 * can say so. */
static void PrintSegments(ISegmentSourceInfo* info, ULONG report, FILE* out) {
    ULONG entries = 0, accepted = 0, i, state;
    LPWSTR path, reason;
    if (ISegmentSourceInfo_GetReportSummary(info, report, NULL, NULL, NULL, NULL, &entries, &accepted, NULL) != S_OK ||
        entries == 0)
        return;
    fprintf(out, "segments: %lu of %lu accepted\n", (unsigned long)accepted, (unsigned long)entries);
    for (i = 0; i < entries; ++i) {
        path = NULL;
        reason = NULL;
        state = QM_ENTRY_SKIPPED;
        ISegmentSourceInfo_GetReportEntry(info, report, i, &state, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
        ISegmentSourceInfo_GetReportText(info, report, i, QM_TEXT_ENTRY_PATH, &path);
        ISegmentSourceInfo_GetReportText(info, report, i, QM_TEXT_ENTRY_REASON, &reason);
        fprintf(out, "  %s: ", state == QM_ENTRY_ACCEPTED ? "accepted" : "skipped");
        PrintWide(path, out);
        fputs(" (", out);
        PrintWide(reason, out);
        fputs(")\n", out);
        CoTaskMemFree(path);
        CoTaskMemFree(reason);
    }
}

/* A failed load: its code, then why, from the last attempt's report (the
 * list file's problem, or what became of its entries). */
static int LoadFailed(IBaseFilter* source, const char* what, HRESULT hr) {
    ISegmentSourceInfo* info = NULL;
    LPWSTR problem = NULL;
    GUID subtype = GUID_NULL;
    ULONG entries = 0, accepted = 0;
    fprintf(stderr, "play_list: %s failed (0x%08lX)", what, (unsigned long)hr);
    if (FAILED(IBaseFilter_QueryInterface(source, &IID_ISegmentSourceInfo, (void**)&info))) {
        fputs("\n", stderr);
        return 1;
    }
    ISegmentSourceInfo_GetReportText(info, QM_REPORT_LAST_ATTEMPT, 0, QM_TEXT_LIST_PROBLEM, &problem);
    ISegmentSourceInfo_GetReportSummary(info, QM_REPORT_LAST_ATTEMPT, NULL, &subtype, NULL, NULL, &entries, &accepted,
                                        NULL);
    if (problem != NULL && problem[0] != L'\0') {
        fputs(": ", stderr);
        PrintWide(problem, stderr);
    } else if (entries > 0 && IsEqualGUID(&subtype, &GUID_NULL)) {
        fputs(": no segment opens as a stream of a known type", stderr);
    } else if (entries > 0 && accepted == 0) {
        fputs(": no segment file could be opened and used", stderr);
    }
    fputs("\n", stderr);
    CoTaskMemFree(problem);
    PrintSegments(info, QM_REPORT_LAST_ATTEMPT, stderr);
    ISegmentSourceInfo_Release(info);
    return 1;
}

static IPin* OutputPin(IBaseFilter* filter) {
    IEnumPins* pins = NULL;
    IPin* pin = NULL;
    IPin* found = NULL;
    PIN_DIRECTION direction;
    if (FAILED(IBaseFilter_EnumPins(filter, &pins))) return NULL;
    while (found == NULL && IEnumPins_Next(pins, 1, &pin, NULL) == S_OK) {
        if (SUCCEEDED(IPin_QueryDirection(pin, &direction)) && direction == PINDIR_OUTPUT)
            found = pin;
        else
            IPin_Release(pin);
    }
    IEnumPins_Release(pins);
    return found;
}

/* Builds the graph from the loaded source and runs it to the end. */
static int Play(IBaseFilter* source) {
    IGraphBuilder* graph = NULL;
    IBaseFilter* renderer = NULL;
    IMediaControl* control = NULL;
    IMediaEvent* events = NULL;
    IMediaSeeking* seeking = NULL;
    IPin* output = NULL;
    LONGLONG duration = 0;
    long code = 0;
    int status = 1;
    HRESULT hr;

    hr = CoCreateInstance(&CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, &IID_IGraphBuilder, (void**)&graph);
    if (FAILED(hr)) return Failed("creating the filter graph", hr);
    /* A player lets Render find a video renderer for the screen; this one
     * draws nothing, so that it runs on a machine without a display too:
     * Render uses the renderer already in the graph. */
    hr = CoCreateInstance(&CLSID_NullRenderer, NULL, CLSCTX_INPROC_SERVER, &IID_IBaseFilter, (void**)&renderer);
    if (FAILED(hr))
        status = Failed("creating the null renderer", hr);
    else if (FAILED(hr = IGraphBuilder_AddFilter(graph, source, L"Quillmark")))
        status = Failed("adding the source", hr);
    else if (FAILED(hr = IGraphBuilder_AddFilter(graph, renderer, L"Renderer")))
        status = Failed("adding the renderer", hr);
    else if ((output = OutputPin(source)) == NULL)
        status = Failed("finding the source's output pin", E_FAIL);
    else if (FAILED(hr = IGraphBuilder_Render(graph, output)))
        status = Failed("rendering the source", hr);
    else if (FAILED(hr = IGraphBuilder_QueryInterface(graph, &IID_IMediaControl, (void**)&control)) ||
             FAILED(hr = IGraphBuilder_QueryInterface(graph, &IID_IMediaEvent, (void**)&events)) ||
             FAILED(hr = IGraphBuilder_QueryInterface(graph, &IID_IMediaSeeking, (void**)&seeking)))
        status = Failed("asking the graph for its control", hr);
    else if (FAILED(hr = IMediaControl_Run(control)))
        status = Failed("running the graph", hr);
    else if (FAILED(hr = IMediaEvent_WaitForCompletion(events, 120000, &code)))
        status = Failed("waiting for the end", hr);
    else if (code != EC_COMPLETE)
        fprintf(stderr, "play_list: the graph stopped with event %ld\n", code);
    else {
        IMediaSeeking_GetDuration(seeking, &duration);
        printf("played to the end: %ld.%03ld s\n", (long)(duration / 10000000), (long)(duration / 10000 % 1000));
        status = 0;
    }
    if (control != NULL) {
        IMediaControl_Stop(control);
        IMediaControl_Release(control);
    }
    if (events != NULL) IMediaEvent_Release(events);
    if (seeking != NULL) IMediaSeeking_Release(seeking);
    if (output != NULL) IPin_Release(output);
    if (renderer != NULL) IBaseFilter_Release(renderer);
    IGraphBuilder_Release(graph);
    return status;
}

int main(int argc, char** argv) {
    IBaseFilter* source = NULL;
    HRESULT hr;
    int status;
    if (argc < 2) {
        fprintf(stderr, "usage: play_list LIST.dzl|LIST.mzl\n       play_list SEGMENT1 SEGMENT2 ...\n");
        return 2;
    }
    hr = CoInitialize(NULL);
    if (FAILED(hr)) return Failed("CoInitialize", hr);
    hr = CoCreateInstance(&CLSID_SegmentSourceFilter, NULL, CLSCTX_INPROC_SERVER, &IID_IBaseFilter, (void**)&source);
    if (FAILED(hr)) {
        status = Failed("creating the Quillmark filter (is it registered?)", hr);
    } else {
        hr = LoadSource(source, argc - 1, argv + 1);
        if (FAILED(hr)) {
            status = LoadFailed(source, argc == 2 ? "loading the list" : "loading the segments", hr);
        } else {
            ISegmentSourceInfo* info = NULL;
            if (SUCCEEDED(IBaseFilter_QueryInterface(source, &IID_ISegmentSourceInfo, (void**)&info))) {
                PrintSegments(info, QM_REPORT_SERVED, stdout);
                ISegmentSourceInfo_Release(info);
            }
            status = Play(source);
        }
        IBaseFilter_Release(source);
    }
    CoUninitialize();
    return status;
}
