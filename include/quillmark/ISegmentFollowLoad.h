/* ISegmentFollowLoad: asks the Quillmark source filter to follow a
 * recording that is still being captured, as the DWORD value
 * FollowRecording under Software\Quillmark (HKEY_CURRENT_USER, else
 * HKEY_LOCAL_MACHINE; non-zero: follow) asks it of every load. Plain C
 * types only, like the other interfaces.
 *
 * Get it with QueryInterface(IID_ISegmentFollowLoad) on the filter.
 *
 * SetFollowRecording(mode) decides for the loads after it (Load,
 * LoadSegmentPaths); the recording served now stays as it was loaded:
 *   QM_FOLLOW_AS_SET   as the registry value says, read at every load (the
 *                      filter's start).
 *   QM_FOLLOW_ALWAYS   follow.
 *   QM_FOLLOW_NEVER    serve what is there at the load, whatever the value.
 * S_OK; E_INVALIDARG for another mode.
 *
 * A followed recording (MPEG program, system and elementary streams,
 * transport streams, H.264; an AVI recording loads as it is at the load,
 * not followed) grows as its last segment grows and as segments are added:
 * lines appended to the ".dzl"/".mzl" list (a line is taken once it ends),
 * or, for a single file or a list of paths, the next number of the last
 * file's series appearing ("take07.ts" after "take06.ts"). Offsets never
 * move: bytes once served never change. It ends when it has not grown for
 * 10 seconds, or on EndRecording. Then:
 *   IAsyncReader::Length gives the bytes recorded so far as both total and
 *   available, VFW_S_ESTIMATED while the recording grows and S_OK once it
 *   has ended; a read past the current end waits up to 2 seconds for the
 *   bytes, then delivers what there is, short as at the end of a file.
 *   ISegmentSourceInfo's QM_TEXT_FOLLOW_STATE says "growing", "ended", or
 *   nothing for a recording not followed.
 *
 * EndRecording(): the served recording takes what is there at its next look
 * and ends; its length is final from then on. S_OK; S_FALSE when the served
 * recording is not followed.
 */
#ifndef QUILLMARK_ISEGMENTFOLLOWLOAD_H
#define QUILLMARK_ISEGMENTFOLLOWLOAD_H

#include <objbase.h>

#include "QuillmarkGuids.h"

#define QM_FOLLOW_AS_SET 0
#define QM_FOLLOW_ALWAYS 1
#define QM_FOLLOW_NEVER 2

#undef INTERFACE
#define INTERFACE ISegmentFollowLoad
DECLARE_INTERFACE_(ISegmentFollowLoad, IUnknown) {
    STDMETHOD(QueryInterface)(THIS_ _In_ REFIID riid, _Outptr_result_maybenull_ void** ppvObject) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;
    STDMETHOD(SetFollowRecording)(THIS_ _In_ ULONG mode) PURE;
    STDMETHOD(EndRecording)(THIS) PURE;
};
#undef INTERFACE

/* C callers' helpers, with COBJMACROS as for the platform's interfaces. */
#if defined(COBJMACROS) && (!defined(__cplusplus) || defined(CINTERFACE))
#define ISegmentFollowLoad_QueryInterface(This, riid, ppv) (This)->lpVtbl->QueryInterface(This, riid, ppv)
#define ISegmentFollowLoad_AddRef(This) (This)->lpVtbl->AddRef(This)
#define ISegmentFollowLoad_Release(This) (This)->lpVtbl->Release(This)
#define ISegmentFollowLoad_SetFollowRecording(This, mode) (This)->lpVtbl->SetFollowRecording(This, mode)
#define ISegmentFollowLoad_EndRecording(This) (This)->lpVtbl->EndRecording(This)
#endif

/* __uuidof(ISegmentFollowLoad) (and so IID_PPV_ARGS) where the compiler has it. */
#if defined(__cplusplus) && !defined(CINTERFACE)
#if defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(ISegmentFollowLoad, 0xef478d24, 0xab32, 0x4ef9, 0xac, 0x78, 0x9f, 0xbf, 0x2f, 0x2c, 0xcc, 0x61)
#elif defined(_MSC_VER)
struct __declspec(uuid("ef478d24-ab32-4ef9-ac78-9fbf2f2ccc61")) ISegmentFollowLoad;
#endif
#endif

#endif /* QUILLMARK_ISEGMENTFOLLOWLOAD_H */
