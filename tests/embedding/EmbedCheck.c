/* embed_check AX LIST MISSING1 MISSING2: the public headers from C, as a host
 * that ships the filter beside itself uses them: the module loaded without
 * registration (LoadLibrary + DllGetClassObject), a list loaded, then a
 * reload from missing paths that must fail and keep the recording served.
 * Every call goes through the headers' COBJMACROS helpers and GUIDs. Prints
 * one line per finding; exit status 0 when every expectation held.
 * Built at -std=c89 -pedantic-errors by each compiler the test has. */
#include <stdio.h>

#define COBJMACROS
#include <windows.h>
#include <dshow.h>
#include <initguid.h>

#include "quillmark/Quillmark.h"

/* Counts the expectations that did not hold; main turns it into the closing line and the exit
   status. */
static int failures = 0;

/* Records a failure and returns, so one run can show several; where a later call needs what is
   missing, main leaves by itself. The hr is only printed and has no part in the verdict. */
static void Expect(int holds, const char* what, HRESULT hr) {
    if (!holds) {
        printf("FAILED: %s (0x%08lX)\n", what, (unsigned long)hr);
        ++failures;
    }
}

/* Returns out, so a call can itself be an argument; the text lives only as long as the caller's
   buffer, whose size is in wide characters. The -1 makes the terminator part of the conversion. */
static WCHAR* Widen(const char* text, WCHAR* out, int size) {
    MultiByteToWideChar(CP_ACP, 0, text, -1, out, size);
    return out;
}

/* Wide text in the code page, for printf (C89 has no %ls). */
static const char* Narrow(LPCWSTR text, char* out, int size) {
    /* Text that is NULL prints as empty instead of as whatever the buffer held. */
    out[0] = '\0';
    if (text != NULL) WideCharToMultiByte(CP_ACP, 0, text, -1, out, size, NULL, NULL);
    return out;
}

/* The summary supplies the number of entries, and the loop then asks for each by index. The counts
   start at 0, so a summary that fails without writing them prints no entries. Values that are not
   wanted are passed as NULL. */
static void PrintReport(ISegmentSourceInfo* info, ULONG which, const char* label) {
    LONG result = 0;
    LONGLONG length = 0, duration = 0, size = 0, fileSize = 0;
    ULONG entries = 0, accepted = 0, problem = 0, i, state = 0;
    HRESULT hr = ISegmentSourceInfo_GetReportSummary(info, which, &result, NULL, &length, &duration, &entries,
                                                     &accepted, &problem);
    Expect(hr == S_OK, "GetReportSummary", hr);
    printf("%s: result 0x%08lX, %lu of %lu accepted, length %ld, duration %ld\n", label, (unsigned long)result,
           (unsigned long)accepted, (unsigned long)entries, (long)length, (long)duration);
    for (i = 0; i < entries; ++i) {
        LPWSTR path = NULL, reason = NULL;
        char pathText[MAX_PATH], reasonText[200];
        hr = ISegmentSourceInfo_GetReportEntry(info, which, i, &state, NULL, NULL, NULL, NULL, &size, &fileSize, NULL,
                                               NULL);
        Expect(hr == S_OK, "GetReportEntry", hr);
        Expect(ISegmentSourceInfo_GetReportText(info, which, i, QM_TEXT_ENTRY_PATH, &path) == S_OK, "path", hr);
        Expect(ISegmentSourceInfo_GetReportText(info, which, i, QM_TEXT_ENTRY_REASON, &reason) == S_OK, "reason", hr);
        /* Printed from 1 though the interface counts from 0. Each text needs a buffer of its own
           because the same printf reads both. */
        printf("%s %lu: %s %s: %s\n", label, (unsigned long)i + 1, state == QM_ENTRY_ACCEPTED ? "accepted" : "skipped",
               Narrow(path, pathText, MAX_PATH), Narrow(reason, reasonText, 200));
        /* The texts are the caller's to free; CoTaskMemFree accepts NULL, so a text that was not
           delivered needs no check. */
        CoTaskMemFree(path);
        CoTaskMemFree(reason);
    }
}

int main(int argc, char** argv) {
    WCHAR list[MAX_PATH], missing1[MAX_PATH], missing2[MAX_PATH];
    LPCWSTR paths[2];
    HMODULE module;
    QuillmarkGetClassObjectFunction getClassObject;
    IClassFactory* factory = NULL;
    IBaseFilter* filter = NULL;
    IFileSourceFilter* fileSource = NULL;
    ISegmentPathsLoad* pathsLoad = NULL;
    ISegmentSourceInfo* info = NULL;
    LPOLESTR name = NULL;
    LPWSTR text = NULL;
    HRESULT hr;
    if (argc != 5) return 2;
    hr = CoInitialize(NULL);
    Expect(SUCCEEDED(hr), "CoInitialize", hr);
    module = LoadLibraryA(argv[1]);
    Expect(module != NULL, "LoadLibrary", HRESULT_FROM_WIN32(GetLastError()));
    if (module == NULL) return 1;
    /* GetProcAddress returns a general function pointer type; the step through void (*)(void) lets
       GCC convert it without its warning about mismatched function types. */
    getClassObject = (QuillmarkGetClassObjectFunction)(void (*)(void))GetProcAddress(module, "DllGetClassObject");
    Expect(getClassObject != NULL, "DllGetClassObject exported", E_FAIL);
    if (getClassObject == NULL) return 1;
    hr = getClassObject(&CLSID_SegmentSourceFilter, &IID_IClassFactory, (void**)&factory);
    Expect(hr == S_OK, "DllGetClassObject", hr);
    if (FAILED(hr)) return 1;
    hr = IClassFactory_CreateInstance(factory, NULL, &IID_IBaseFilter, (void**)&filter);
    /* Released before hr is looked at, so neither path leaves it behind; the filter carries its
       own reference count. */
    IClassFactory_Release(factory);
    Expect(hr == S_OK, "CreateInstance", hr);
    if (FAILED(hr)) return 1;
    Expect(IBaseFilter_QueryInterface(filter, &IID_IFileSourceFilter, (void**)&fileSource) == S_OK, "QI load", hr);
    Expect(IBaseFilter_QueryInterface(filter, &IID_ISegmentPathsLoad, (void**)&pathsLoad) == S_OK, "QI paths", hr);
    Expect(IBaseFilter_QueryInterface(filter, &IID_ISegmentSourceInfo, (void**)&info) == S_OK, "QI info", hr);
    /* The helpers below call through these pointers without a check. */
    if (fileSource == NULL || pathsLoad == NULL || info == NULL) return 1;

    hr = IFileSourceFilter_Load(fileSource, Widen(argv[2], list, MAX_PATH), NULL);
    Expect(hr == S_OK, "Load of the list", hr);
    paths[0] = Widen(argv[3], missing1, MAX_PATH);
    paths[1] = Widen(argv[4], missing2, MAX_PATH);
    hr = ISegmentPathsLoad_LoadSegmentPaths(pathsLoad, paths, 2);
    Expect(hr == E_INVALIDARG, "LoadSegmentPaths of missing files fails", hr);
    PrintReport(info, QM_REPORT_SERVED, "served");
    PrintReport(info, QM_REPORT_LAST_ATTEMPT, "last");

    hr = ISegmentSourceInfo_GetEntryPath(info, 99, &text);
    Expect(hr == E_INVALIDARG && text == NULL, "GetEntryPath past the end", hr);
    hr = ISegmentSourceInfo_GetEntryReasonText(info, 0, NULL);
    Expect(hr == E_POINTER, "GetEntryReasonText without an out pointer", hr);
    hr = ISegmentSourceInfo_GetReportText(info, 7, 0, QM_TEXT_LIST_NAME, &text);
    Expect(hr == E_INVALIDARG, "GetReportText of no report", hr);
    /* Asked after the failed reload, so the list's name shows that the failure did not replace
       what is loaded. The NULL test comes before lstrcmpW reads the name. */
    hr = IFileSourceFilter_GetCurFile(fileSource, &name, NULL);
    Expect(hr == S_OK && name != NULL && lstrcmpW(name, list) == 0, "GetCurFile names the list", hr);
    CoTaskMemFree(name);

    /* These all come before CoUninitialize, and the module is not freed before them, since Release
       runs code inside it. */
    ISegmentSourceInfo_Release(info);
    ISegmentPathsLoad_Release(pathsLoad);
    IFileSourceFilter_Release(fileSource);
    IBaseFilter_Release(filter);
    CoUninitialize();
    printf("%s\n", failures == 0 ? "embedding from C: all held" : "embedding from C: failures");
    return failures == 0 ? 0 : 1;
}
