/* ISegmentSourceInfo: what the Quillmark source filter made of each entry of
 * a list, and why. Usable from C and C++ with any compiler: only counts,
 * plain integers, a GUID and wide strings in COM task memory (free them with
 * CoTaskMemFree) cross it.
 *
 * Get it with QueryInterface(IID_ISegmentSourceInfo) on the filter; the
 * GUID is in QuillmarkGuids.h (include <initguid.h> before it in one file of
 * the program to define it there).
 *
 * Two reports are kept, chosen by the `report` argument of the Report
 * methods:
 *   QM_REPORT_SERVED        the load whose recording the filter serves now:
 *                           the pin's length and bytes are its.
 *   QM_REPORT_LAST_ATTEMPT  the last Load or LoadSegmentPaths that got past
 *                           its argument checks, whether it succeeded or not.
 * They are the same after a load that recognised a stream. They differ after
 * a load that failed before it did (a list that cannot be read, every path
 * missing): the filter goes on serving the earlier recording, which
 * QM_REPORT_SERVED still describes, and QM_REPORT_LAST_ATTEMPT says why the
 * new one failed. GetLoadSummary, GetEntry, GetEntryPath and
 * GetEntryReasonText are the last attempt's.
 *
 * Results every method may return, besides those named at it:
 *   E_OUTOFMEMORY   a copy of the report or a text could not be made.
 *   E_INVALIDARG    `report` is not a QM_REPORT_* value.
 * Index arguments count from 0; an index at or past the entry count gives
 * E_INVALIDARG. Output pointers of the numeric methods may be NULL (that
 * value is not written); the text methods' output may not (E_POINTER), and
 * hold NULL after any failure.
 *
 * QM_TEXT_READ_FAILURE is not part of a load's report but of the reads since:
 * the last read of the pin (or of any other reader of the recording) that a
 * segment cut short, because the file now holds fewer bytes than at the load
 * or its read failed, e.g. "segment 2 'D:\rec\take02.avi' at byte 1000:
 * holds fewer bytes than when it was loaded". The segment is counted from 1
 * among those accepted, the byte is the offset in its file, and a system
 * error code follows in parentheses where there is one. Empty until such a
 * read, and again after every load that replaces the served recording. With
 * QM_REPORT_SERVED it is that recording's; QM_REPORT_LAST_ATTEMPT gives the
 * same when the last attempt is the served load, and empty when it failed
 * before. `index` is not used. The filter also tells each segment's first
 * such failure per load to the debugger's log (OutputDebugString) as
 * "quillmark: reading failed: " followed by this text.
 *
 * The methods take their own copy of a report under the filter's lock, so
 * they may be called from any thread, during playback and during a load on
 * another thread (they then see the report before it or after it, whole).
 */
#ifndef QUILLMARK_ISEGMENTSOURCEINFO_H
#define QUILLMARK_ISEGMENTSOURCEINFO_H

#include <objbase.h>

#include "QuillmarkGuids.h"

/* Which report. */
#define QM_REPORT_SERVED 0
#define QM_REPORT_LAST_ATTEMPT 1

/* Which text of GetReportText. */
#define QM_TEXT_ENTRY_PATH 0   /* the entry's full path */
#define QM_TEXT_ENTRY_REASON 1 /* its state's reason in words, e.g. "missing" */
#define QM_TEXT_LIST_NAME 2    /* the name given to Load; empty after LoadSegmentPaths */
#define QM_TEXT_LIST_PROBLEM 3 /* why the list file gave no entries, in words; empty when it did */
#define QM_TEXT_READ_FAILURE 4 /* the served recording's last read that a segment cut short, see below */
/* What the join left out of an accepted entry (cut chunks, index entries
 * naming bytes outside the file) and a rebuilt index, in words, "; " between
 * them; empty when nothing was, and for a skipped entry. */
#define QM_TEXT_ENTRY_LEFT_OUT 5
/* Whether the served recording is followed (ISegmentFollowLoad): "growing"
 * while it still grows, "ended" once its length is final, empty when it is
 * not followed. With QM_REPORT_LAST_ATTEMPT the same when the last attempt
 * is the served load, else empty. `index` is not used. */
#define QM_TEXT_FOLLOW_STATE 6

/* An entry's state. */
#define QM_ENTRY_ACCEPTED 0
#define QM_ENTRY_SKIPPED 1

/* Why an entry is in its state. */
#define QM_REASON_ACCEPTED 0
#define QM_REASON_MISSING 1          /* the file does not exist */
#define QM_REASON_NOT_REGULAR_FILE 2 /* a folder, a FIFO, a device */
#define QM_REASON_CANNOT_OPEN 3      /* the cause says why */
#define QM_REASON_TOO_SHORT 4        /* shorter than the layout needs */
#define QM_REASON_NOT_LAYOUT 5       /* not the DV AVI layout read; the check says which */
#define QM_REASON_INDEX_FULL 6       /* its index would carry the index past 2014 chunks */
#define QM_REASON_BEYOND_LIMIT 7     /* past the 1000th entry */
#define QM_REASON_READ_FAILED 8      /* a read failed during the build; the cause says why */
#define QM_REASON_CHANGED 9          /* it changed between the build's two passes */
#define QM_REASON_PATH_TOO_LONG 10   /* the full path is too long for the platform */
#define QM_REASON_BAD_NAME 11        /* the name cannot be represented as a path */
#define QM_REASON_UNKNOWN_TYPE 12    /* no stream of a known type (before the entry that decides it) */
#define QM_REASON_NOT_REACHED 13     /* the load failed before this entry */
#define QM_REASON_NOT_ADMITTED 14    /* an AVI of another layout left out; the reason text says why */
#define QM_REASON_NO_SEMICOLON 15    /* its list line has no ';' after the name, so no file has that name */
#define QM_REASON_LIST_ITSELF 16     /* the name leads to the list file itself, never one of its segments */

/* Which test of the DV AVI layout failed (QM_REASON_NOT_LAYOUT). */
#define QM_CHECK_NONE 0
#define QM_CHECK_RIFF_FORM 1
#define QM_CHECK_HEADER_SIZE 2
#define QM_CHECK_INDEX_POSITION 3
#define QM_CHECK_GRANULARITY 4
#define QM_CHECK_CHUNK_COUNT 5
#define QM_CHECK_SUPER_INDEX_SIZE 6

/* The cause of a failed open or read. */
#define QM_CAUSE_NONE 0
#define QM_CAUSE_NOT_FOUND 1
#define QM_CAUSE_ACCESS_DENIED 2
#define QM_CAUSE_IN_USE 3
#define QM_CAUSE_IS_FOLDER 4
#define QM_CAUSE_NOT_REGULAR_FILE 5
#define QM_CAUSE_NAME_TOO_LONG 6
#define QM_CAUSE_BAD_NAME 7
#define QM_CAUSE_IO_ERROR 8
#define QM_CAUSE_OTHER 9

/* Why the list file gave no entries. */
#define QM_LIST_OK 0
#define QM_LIST_CANNOT_OPEN 1
#define QM_LIST_NO_MAGIC 2
#define QM_LIST_NO_ENTRIES 3
#define QM_LIST_READ_FAILED 4
#define QM_LIST_BAD_NAME 5

#undef INTERFACE
#define INTERFACE ISegmentSourceInfo
DECLARE_INTERFACE_(ISegmentSourceInfo, IUnknown) {
    STDMETHOD(QueryInterface)(THIS_ _In_ REFIID riid, _Outptr_result_maybenull_ void** ppv) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;

    /* The last attempt's summary: GetReportSummary(QM_REPORT_LAST_ATTEMPT)
     * without the duration. */
    STDMETHOD(GetLoadSummary)
    (THIS_ _Out_opt_ LONG * loadResult, _Out_opt_ GUID * subtype, _Out_opt_ LONGLONG * virtualLength,
     _Out_opt_ ULONG * entryCount, _Out_opt_ ULONG * acceptedCount, _Out_opt_ ULONG * listProblem) PURE;
    /* The last attempt's entry: GetReportEntry(QM_REPORT_LAST_ATTEMPT)
     * without the file size. */
    STDMETHOD(GetEntry)
    (THIS_ _In_ ULONG index, _Out_opt_ ULONG * state, _Out_opt_ ULONG * reason, _Out_opt_ ULONG * check,
     _Out_opt_ ULONG * cause, _Out_opt_ ULONG * systemCode, _Out_opt_ LONGLONG * size, _Out_opt_ LONGLONG * start,
     _Out_opt_ LONGLONG * frames) PURE;
    /* GetReportText(QM_REPORT_LAST_ATTEMPT, index, QM_TEXT_ENTRY_PATH). */
    STDMETHOD(GetEntryPath)(THIS_ _In_ ULONG index, _Outptr_result_maybenull_ LPWSTR * path) PURE;
    /* GetReportText(QM_REPORT_LAST_ATTEMPT, index, QM_TEXT_ENTRY_REASON). */
    STDMETHOD(GetEntryReasonText)(THIS_ _In_ ULONG index, _Outptr_result_maybenull_ LPWSTR * text) PURE;

    /* A report's summary: the load's result (what the load returned inside
     * the filter, before Load's own E_INVALIDARG), the subtype (GUID_NULL
     * when none was recognised), the virtual file's length in bytes, the
     * recording's duration in 100 ns units (-1 when the stream does not say
     * it: an elementary stream has no time stamps; AVI's comes from its
     * headers, a program or transport stream's from its first and last time
     * stamps), the number of entries, how many were accepted,
     * and the list's problem (QM_LIST_*). S_OK; S_FALSE, all zero, when there
     * is no such report yet (before any load, or before any load that
     * recognised a stream for QM_REPORT_SERVED). */
    STDMETHOD(GetReportSummary)
    (THIS_ _In_ ULONG report, _Out_opt_ LONG * loadResult, _Out_opt_ GUID * subtype, _Out_opt_ LONGLONG * virtualLength,
     _Out_opt_ LONGLONG * duration, _Out_opt_ ULONG * entryCount, _Out_opt_ ULONG * acceptedCount,
     _Out_opt_ ULONG * listProblem) PURE;
    /* A report's entry `index`: QM_ENTRY_*, QM_REASON_*, QM_CHECK_*,
     * QM_CAUSE_* and the system's own error code of a failed open or read;
     * `size`, the bytes it brings into the virtual file (-1 when skipped:
     * headers and padding are not counted, so it is below the file's size);
     * `fileSize`, the file's own size on disk when the load looked (-1 when
     * it could not be opened); its virtual start (-1 when not accepted); its
     * frames (-1 when the stream does not say). S_OK; E_INVALIDARG past the
     * last entry. */
    STDMETHOD(GetReportEntry)
    (THIS_ _In_ ULONG report, _In_ ULONG index, _Out_opt_ ULONG * state, _Out_opt_ ULONG * reason,
     _Out_opt_ ULONG * check, _Out_opt_ ULONG * cause, _Out_opt_ ULONG * systemCode, _Out_opt_ LONGLONG * size,
     _Out_opt_ LONGLONG * fileSize, _Out_opt_ LONGLONG * start, _Out_opt_ LONGLONG * frames) PURE;
    /* A report's text `what` (QM_TEXT_*) as task memory: S_OK; E_POINTER for
     * a NULL text; E_INVALIDARG for another `what`, or an entry's text past
     * the last entry (index is ignored for the list's texts and
     * QM_TEXT_READ_FAILURE). */
    STDMETHOD(GetReportText)
    (THIS_ _In_ ULONG report, _In_ ULONG index, _In_ ULONG what, _Outptr_result_maybenull_ LPWSTR * text) PURE;
    /* A report's picture facts, where the stream states them: the pictures'
     * width and height (0 unknown; from AVI's headers, or from the first
     * MPEG sequence header or H.264 sequence parameter set, after its
     * cropping), the frame rate as rateNumerator / rateDenominator frames a
     * second (both 0 unknown), and the video frames of the recording (-1
     * unknown: only AVI counts them). S_OK; S_FALSE, all unknown, when there
     * is no such report yet, as for GetReportSummary. */
    STDMETHOD(GetReportPictures)
    (THIS_ _In_ ULONG report, _Out_opt_ ULONG * width, _Out_opt_ ULONG * height, _Out_opt_ ULONG * rateNumerator,
     _Out_opt_ ULONG * rateDenominator, _Out_opt_ LONGLONG * frameCount) PURE;
};
#undef INTERFACE

/* C callers' helpers, with COBJMACROS as for the platform's interfaces. */
#if defined(COBJMACROS) && (!defined(__cplusplus) || defined(CINTERFACE))
#define ISegmentSourceInfo_QueryInterface(This, riid, ppv) (This)->lpVtbl->QueryInterface(This, riid, ppv)
#define ISegmentSourceInfo_AddRef(This) (This)->lpVtbl->AddRef(This)
#define ISegmentSourceInfo_Release(This) (This)->lpVtbl->Release(This)
#define ISegmentSourceInfo_GetLoadSummary(This, loadResult, subtype, virtualLength, entryCount, acceptedCount, \
                                          listProblem)                                                         \
    (This)->lpVtbl->GetLoadSummary(This, loadResult, subtype, virtualLength, entryCount, acceptedCount, listProblem)
#define ISegmentSourceInfo_GetEntry(This, index, state, reason, check, cause, systemCode, size, start, frames) \
    (This)->lpVtbl->GetEntry(This, index, state, reason, check, cause, systemCode, size, start, frames)
#define ISegmentSourceInfo_GetEntryPath(This, index, path) (This)->lpVtbl->GetEntryPath(This, index, path)
#define ISegmentSourceInfo_GetEntryReasonText(This, index, text) (This)->lpVtbl->GetEntryReasonText(This, index, text)
#define ISegmentSourceInfo_GetReportSummary(This, report, loadResult, subtype, virtualLength, duration, entryCount, \
                                            acceptedCount, listProblem)                                             \
    (This)->lpVtbl->GetReportSummary(This, report, loadResult, subtype, virtualLength, duration, entryCount,        \
                                     acceptedCount, listProblem)
#define ISegmentSourceInfo_GetReportEntry(This, report, index, state, reason, check, cause, systemCode, size,    \
                                          fileSize, start, frames)                                               \
    (This)->lpVtbl->GetReportEntry(This, report, index, state, reason, check, cause, systemCode, size, fileSize, \
                                   start, frames)
#define ISegmentSourceInfo_GetReportText(This, report, index, what, text) \
    (This)->lpVtbl->GetReportText(This, report, index, what, text)
#define ISegmentSourceInfo_GetReportPictures(This, report, width, height, rateNumerator, rateDenominator, frameCount) \
    (This)->lpVtbl->GetReportPictures(This, report, width, height, rateNumerator, rateDenominator, frameCount)
#endif

/* __uuidof(ISegmentSourceInfo) (and so IID_PPV_ARGS) where the compiler has it. */
#if defined(__cplusplus) && !defined(CINTERFACE)
#if defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(ISegmentSourceInfo, 0xe492d264, 0x929d, 0x459f, 0x85, 0x9f, 0xa8, 0x10, 0xab, 0xf4, 0x62, 0x72)
#elif defined(_MSC_VER)
struct __declspec(uuid("e492d264-929d-459f-859f-a810abf46272")) ISegmentSourceInfo;
#endif
#endif

#endif /* QUILLMARK_ISEGMENTSOURCEINFO_H */
