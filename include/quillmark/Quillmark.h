/* Everything an application needs to embed the Quillmark source filter:
 * include this one header (and <initguid.h> before it in one file, for the
 * GUIDs' definitions). Each header of include/quillmark/ is added here.
 *
 * Linking: ole32 (COM), uuid and strmiids (the platform's own IIDs and
 * CLSIDs, e.g. IID_IFileSourceFilter); nothing of Quillmark's is linked:
 * the filter is reached through COM. With MinGW: -lstrmiids -lole32 -luuid;
 * with MSVC: strmiids.lib ole32.lib.
 *
 * Creating the filter: CoCreateInstance(CLSID_SegmentSourceFilter) once it
 * is registered; or, without registration, LoadLibraryW of quillmark.ax
 * (the one of the program's own bitness), GetProcAddress of
 * "DllGetClassObject", that function with CLSID_SegmentSourceFilter and
 * IID_IClassFactory, and IClassFactory::CreateInstance; keep the module
 * loaded until the last object is released. GetProcAddress returns a
 * FARPROC; cast it to QuillmarkGetClassObjectFunction through a function
 * pointer of no arguments, which no compiler warns of (-Wextra's
 * -Wcast-function-type included):
 *
 *     HMODULE module = LoadLibraryW(L"quillmark.ax");
 *     QuillmarkGetClassObjectFunction getClassObject = NULL;
 *     IClassFactory* factory = NULL;
 *     IBaseFilter* filter = NULL;
 *     HRESULT hr = E_FAIL;
 *     if (module != NULL)
 *         getClassObject = (QuillmarkGetClassObjectFunction)(void (*)(void))GetProcAddress(module,
 *                                                                                          "DllGetClassObject");
 *     if (getClassObject != NULL)
 *         hr = getClassObject(&CLSID_SegmentSourceFilter, &IID_IClassFactory, (void**)&factory);
 *     if (SUCCEEDED(hr)) {
 *         hr = IClassFactory_CreateInstance(factory, NULL, &IID_IBaseFilter, (void**)&filter);
 *         IClassFactory_Release(factory);
 *     }
 *
 * (C, with COBJMACROS; in C++ the GUIDs go without '&' and the calls through
 * the interfaces' methods: factory->CreateInstance(...).)
 *
 * Aggregation: the filter may be aggregated (CreateInstance or
 * CoCreateInstance with an outer IUnknown, asking for IID_IUnknown, as COM
 * requires: E_NOINTERFACE for any other); every interface it hands out then
 * counts its references on the outer object and answers QueryInterface
 * through it. Its property page is not aggregable (CLASS_E_NOAGGREGATION).
 *
 * The output pin before any load: IAsyncReader::Length returns S_OK with a
 * total of 0xFFFFFFFF and 0 available, SyncRead and SyncReadAligned fail
 * with E_FAIL, and a connection offers MEDIATYPE_Stream with no subtype.
 * After a load, Length's available part is the whole total (all of a loaded
 * recording can be read now). A read that a segment cut short since the
 * load fails (E_FAIL) on every path; S_FALSE means only that the end of the
 * recording cut a read short. A Load or LoadSegmentPaths while the pin is
 * connected fails with VFW_E_ALREADY_CONNECTED and changes nothing.
 *
 * Apartments: the class is registered ThreadingModel "Both": create and use
 * it in any apartment, single-threaded or multithreaded. Its private
 * interfaces have no proxies: call them in the apartment the filter was
 * created in.
 *
 * The version at run time: the module's version resource (VS_FIXEDFILEINFO
 * through GetFileVersionInfoW/VerQueryValueW on the path of the loaded
 * quillmark.ax, GetModuleFileNameW of GetModuleHandleW(L"quillmark.ax"), or
 * the path registered under HKCR\CLSID\{F93DCAD3-...}\InprocServer32).
 *
 * Versions: QUILLMARK_VERSION (below) is MAJOR * 10000 + MINOR * 100 + PATCH
 * of the release these headers come with, QUILLMARK_VERSION_TEXT the same
 * as "MAJOR.MINOR.PATCH"; the module of that release has the same version
 * in its version resource. A program built against these headers may meet
 * an older or a newer module, so the interfaces grow by these rules:
 * - An interface, once published under its IID, never changes: its
 *   methods, their order, their parameters and what they mean stay.
 * - What grows, grows by addition only: new QM_* values for the existing
 *   methods (a module older than a value answers E_INVALIDARG for it); new
 *   interfaces with new IIDs (E_NOINTERFACE from a module without them); new
 *   classes with new CLSIDs. Compare QUILLMARK_VERSION at compile time
 *   before using a value only newer headers have; ask the module's version
 *   resource at run time.
 * - A behaviour a method documents is kept by later modules, but for a
 *   fault mended (a failure that was reported as a success), which the
 *   headers of that release name.
 */
#ifndef QUILLMARK_H
#define QUILLMARK_H

#include "ISegmentFollowLoad.h"
#include "ISegmentPathsLoad.h"
#include "ISegmentSourceInfo.h"
#include "QuillmarkGuids.h"

#define QUILLMARK_VERSION_MAJOR 1
#define QUILLMARK_VERSION_MINOR 0
#define QUILLMARK_VERSION_PATCH 0
#define QUILLMARK_VERSION (QUILLMARK_VERSION_MAJOR * 10000 + QUILLMARK_VERSION_MINOR * 100 + QUILLMARK_VERSION_PATCH)
#define QUILLMARK_VERSION_TEXT "1.0.0"

/* The type of the module's exported DllGetClassObject. */
typedef HRESULT(STDAPICALLTYPE* QuillmarkGetClassObjectFunction)(REFCLSID clsid, REFIID riid, void** object);

#endif /* QUILLMARK_H */
