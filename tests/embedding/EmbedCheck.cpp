// embed_check_cpp AX LIST MISSING1 MISSING2: the public headers from C++, as
// embed_check.c does from C, through the interfaces' methods, __uuidof
// (IID_PPV_ARGS) and the GUIDs. Written in C++98, built at C++98 and C++20
// by each compiler the test has; exit status 0 when every expectation held.
#include <windows.h>
#include <dshow.h>
#include <initguid.h>

#include <cstdio>

#include "quillmark/Quillmark.h"

namespace {

// Raised by Expect and read at the end of main, where it decides the exit status.
int failures = 0;

// Lets the run go on after a failure; hr serves the message alone, so a caller that kept no result
// passes a fitting code such as E_NOINTERFACE.
void Expect(bool holds, const char* what, HRESULT hr) {
    if (!holds) {
        std::printf("FAILED: %s (0x%08lX)\n", what, static_cast<unsigned long>(hr));
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    WCHAR list[MAX_PATH], missing1[MAX_PATH], missing2[MAX_PATH];
    // The -1 converts the terminator too, so the buffer holds a complete string.
    MultiByteToWideChar(CP_ACP, 0, argv[2], -1, list, MAX_PATH);
    MultiByteToWideChar(CP_ACP, 0, argv[3], -1, missing1, MAX_PATH);
    MultiByteToWideChar(CP_ACP, 0, argv[4], -1, missing2, MAX_PATH);
    // Enters the multithreaded apartment, where the C program's CoInitialize enters a
    // single-threaded one, so between them the filter is created in both kinds.
    HRESULT hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    Expect(SUCCEEDED(hr), "CoInitializeEx", hr);
    HMODULE module = LoadLibraryA(argv[1]);
    if (module == NULL) return 1;
    QuillmarkGetClassObjectFunction getClassObject = reinterpret_cast<QuillmarkGetClassObjectFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
    IClassFactory* factory = NULL;
    // The null test has to come first, as the call goes through that pointer. IID_PPV_ARGS derives
    // the IID from the pointer's type, so the two cannot disagree.
    if (getClassObject == NULL || FAILED(hr = getClassObject(CLSID_SegmentSourceFilter, IID_PPV_ARGS(&factory))))
        return 1;
    IBaseFilter* filter = NULL;
    hr = factory->CreateInstance(NULL, IID_PPV_ARGS(&filter));
    // The factory is not needed further whether or not a filter came out, so it goes before hr is
    // checked.
    factory->Release();
    if (FAILED(hr)) return 1;
    IFileSourceFilter* fileSource = NULL;
    ISegmentPathsLoad* pathsLoad = NULL;
    ISegmentSourceInfo* info = NULL;
    Expect(filter->QueryInterface(IID_PPV_ARGS(&fileSource)) == S_OK, "QI load", E_NOINTERFACE);
    Expect(filter->QueryInterface(IID_PPV_ARGS(&pathsLoad)) == S_OK, "QI paths", E_NOINTERFACE);
    // Spelled out with the named IID, unlike the two above, so the GUID constant is exercised as
    // well as __uuidof; the check below holds the two equal.
    Expect(filter->QueryInterface(IID_ISegmentSourceInfo, reinterpret_cast<void**>(&info)) == S_OK, "QI info",
           E_NOINTERFACE);
    if (fileSource == NULL || pathsLoad == NULL || info == NULL) return 1;
    Expect(__uuidof(ISegmentSourceInfo) == IID_ISegmentSourceInfo, "__uuidof", E_FAIL);

    hr = fileSource->Load(list, NULL);
    Expect(hr == S_OK, "Load of the list", hr);
    const LPCWSTR paths[] = {missing1, missing2};
    hr = pathsLoad->LoadSegmentPaths(paths, 2);
    Expect(hr == E_INVALIDARG, "LoadSegmentPaths of missing files", hr);
    // Runs parallel to labels: index r picks a report and the name printed for it, and the loop
    // bound is their common length.
    const ULONG reports[] = {QM_REPORT_SERVED, QM_REPORT_LAST_ATTEMPT};
    const char* const labels[] = {"served", "last"};
    for (int r = 0; r < 2; ++r) {
        LONG result = 0;
        LONGLONG length = 0, duration = 0;
        ULONG entries = 0, accepted = 0;
        hr = info->GetReportSummary(reports[r], &result, NULL, &length, &duration, &entries, &accepted, NULL);
        Expect(hr == S_OK, "GetReportSummary", hr);
        std::printf("%s: result 0x%08lX, %lu of %lu accepted, length %ld, duration %ld\n", labels[r],
                    static_cast<unsigned long>(result), static_cast<unsigned long>(accepted),
                    static_cast<unsigned long>(entries), static_cast<long>(length), static_cast<long>(duration));
        for (ULONG i = 0; i < entries; ++i) {
            ULONG state = 0;
            LPWSTR reason = NULL;
            Expect(info->GetReportEntry(reports[r], i, &state, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL) == S_OK,
                   "GetReportEntry", E_FAIL);
            Expect(info->GetReportText(reports[r], i, QM_TEXT_ENTRY_REASON, &reason) == S_OK, "reason", E_FAIL);
            // Starts empty, so an entry without a reason prints nothing after the colon.
            char reasonText[200] = "";
            if (reason) WideCharToMultiByte(CP_ACP, 0, reason, -1, reasonText, sizeof reasonText, NULL, NULL);
            std::printf("%s %lu: %s: %s\n", labels[r], static_cast<unsigned long>(i + 1),
                        state == QM_ENTRY_ACCEPTED ? "accepted" : "skipped", reasonText);
            // The text belongs to the caller; NULL is accepted.
            CoTaskMemFree(reason);
        }
    }
    LPWSTR text = NULL;
    hr = info->GetEntryPath(99, &text);
    Expect(hr == E_INVALIDARG && text == NULL, "GetEntryPath past the end", hr);

    // The interfaces go before CoUninitialize, while the module is still loaded to run their
    // Release.
    info->Release();
    pathsLoad->Release();
    fileSource->Release();
    filter->Release();
    CoUninitialize();
    std::printf("%s\n", failures == 0 ? "embedding from C++: all held" : "embedding from C++: failures");
    return failures == 0 ? 0 : 1;
}
