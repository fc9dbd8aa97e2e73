/* ISegmentPathsLoad: hands the Quillmark source filter a ready list of
 * segment files, in joining order, as wide-character paths. Only plain C
 * types cross the call, so a host built with any compiler or standard
 * library (MinGW, MSVC, C or C++) may call it.
 *
 * Get it with QueryInterface(IID_ISegmentPathsLoad) on the filter, made with
 * CoCreateInstance(CLSID_SegmentSourceFilter). It takes the place of
 * IFileSourceFilter::Load for a list the host already has; the filter keeps
 * no pointer into the caller's array or strings.
 *
 * LoadSegmentPaths(paths, count) results:
 *   S_OK            a path was recognised and at least one segment opened;
 *                   the first path that opens and is recognised decides the
 *                   stream's kind, and every other path that cannot be opened
 *                   or used (before it or after it) is skipped.
 *   E_POINTER       paths is NULL.
 *   E_INVALIDARG    count is 0 or above 1000; an entry is NULL, empty or not
 *                   valid UTF-16; no path opens as a stream the filter knows
 *                   (DV AVI, MPEG program/system/elementary, VideoCD,
 *                   transport stream, H.264); or no segment could be used.
 *   E_OUTOFMEMORY   memory ran out while the list or the virtual file was made.
 *   E_FAIL          the joiner for the recognised stream could not be made.
 *
 * A relative path is resolved against the process's current folder when the
 * call is made, and the full path is what the filter keeps and reports
 * (ISegmentSourceInfo's entry paths): changing the current folder later
 * changes nothing.
 *
 *   VFW_E_ALREADY_CONNECTED  the filter's output pin is connected: a parser
 *                   downstream reads the served recording at the offsets it
 *                   has indexed, so it is not replaced under it. Nothing
 *                   changes (neither the recording, nor the reports, nor
 *                   GetCurFile's name). Disconnect the pin (or remove the
 *                   filter from its graph) first.
 *
 * Loading again: LoadSegmentPaths and IFileSourceFilter::Load may be called
 * again on a filter that is not connected, to serve another recording.
 * The argument checks above (E_POINTER, the count, a NULL, empty or
 * invalid entry) refuse the call before any load: nothing changes. A load
 * that fails before it recognises a stream (a list file that cannot be
 * read, no path of a known kind) leaves the recording served before
 * untouched: the pin keeps its length and bytes. A load that recognises a stream replaces the recording, even
 * when it then fails (no segment usable), with what it built. Either way
 * ISegmentSourceInfo reports the served recording and the last attempt
 * separately (QM_REPORT_SERVED, QM_REPORT_LAST_ATTEMPT).
 *
 * IFileSourceFilter::GetCurFile after LoadSegmentPaths: S_OK with a NULL
 * name when no Load came before (there is no one file to name; the paths are
 * found through ISegmentSourceInfo), else the name last given to Load, which
 * may not be what is served: ask ISegmentSourceInfo. Check the name for NULL
 * before printing it.
 *
 * IFileSourceFilter::Load(name, type) results, for comparison: the same
 * codes (VFW_E_ALREADY_CONNECTED included), E_POINTER for a NULL name, and E_INVALIDARG also for a ".dzl"/".mzl"
 * list file that cannot be read or is malformed (no "DZDV"/"DZMP" magic
 * line, no segment line). type is ignored.
 *
 * Paths may hold characters of any language and may be longer than
 * MAX_PATH, as names given to Load may. The filter keeps no pointer into the
 * caller's array or strings.
 */
#ifndef QUILLMARK_ISEGMENTPATHSLOAD_H
#define QUILLMARK_ISEGMENTPATHSLOAD_H

#include <objbase.h>

#include "QuillmarkGuids.h"

#undef INTERFACE
#define INTERFACE ISegmentPathsLoad
DECLARE_INTERFACE_(ISegmentPathsLoad, IUnknown) {
    STDMETHOD(QueryInterface)(THIS_ _In_ REFIID riid, _Outptr_result_maybenull_ void** ppvObject) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;
    STDMETHOD(LoadSegmentPaths)(THIS_ _In_reads_(count) const LPCWSTR* paths, _In_ ULONG count) PURE;
};
#undef INTERFACE

/* C callers' helpers, with COBJMACROS as for the platform's interfaces. */
#if defined(COBJMACROS) && (!defined(__cplusplus) || defined(CINTERFACE))
#define ISegmentPathsLoad_QueryInterface(This, riid, ppv) (This)->lpVtbl->QueryInterface(This, riid, ppv)
#define ISegmentPathsLoad_AddRef(This) (This)->lpVtbl->AddRef(This)
#define ISegmentPathsLoad_Release(This) (This)->lpVtbl->Release(This)
#define ISegmentPathsLoad_LoadSegmentPaths(This, paths, count) (This)->lpVtbl->LoadSegmentPaths(This, paths, count)
#endif

/* __uuidof(ISegmentPathsLoad) (and so IID_PPV_ARGS) where the compiler has it. */
#if defined(__cplusplus) && !defined(CINTERFACE)
#if defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(ISegmentPathsLoad, 0xc4f25ef7, 0x8106, 0x4fcc, 0x92, 0x20, 0x0a, 0xb8, 0xd3, 0xf1, 0x79, 0xae)
#elif defined(_MSC_VER)
struct __declspec(uuid("c4f25ef7-8106-4fcc-9220-0ab8d3f179ae")) ISegmentPathsLoad;
#endif
#endif

#endif /* QUILLMARK_ISEGMENTPATHSLOAD_H */
