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
 * loaded until the last object is released.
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
 */
#ifndef QUILLMARK_H
#define QUILLMARK_H

#include "ISegmentPathsLoad.h"
#include "ISegmentSourceInfo.h"
#include "QuillmarkGuids.h"

#endif /* QUILLMARK_H */
