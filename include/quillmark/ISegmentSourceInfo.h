/* The segment source filter's info interface: what its last load made of
 * each entry of the list, and why. Usable from C and C++ with any compiler:
 * only counts, plain integers, a GUID and wide strings in COM task memory
 * (free them with CoTaskMemFree) cross it. Query the filter for
 * IID_ISegmentSourceInfo; define INITGUID in one file (or include
 * <initguid.h> first) to define the GUID there. */
#ifndef QUILLMARK_ISEGMENTSOURCEINFO_H
#define QUILLMARK_ISEGMENTSOURCEINFO_H

#include <objbase.h>

/* {E492D264-929D-459F-859F-A810ABF46272} */
DEFINE_GUID(IID_ISegmentSourceInfo, 0xe492d264, 0x929d, 0x459f, 0x85, 0x9f, 0xa8, 0x10, 0xab, 0xf4, 0x62, 0x72);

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
    STDMETHOD(QueryInterface)(THIS_ REFIID riid, void** ppv) PURE;
    STDMETHOD_(ULONG, AddRef)(THIS) PURE;
    STDMETHOD_(ULONG, Release)(THIS) PURE;

    /* The last load: its result (what Load returned inside the filter,
     * before Load's own E_INVALIDARG), the subtype (GUID_NULL when none was
     * recognised), the virtual file's length, the number of entries, how
     * many were accepted, and the list's problem (QM_LIST_*). Any pointer
     * may be null. S_FALSE before any load, all zero. */
    STDMETHOD(GetLoadSummary)(THIS_ LONG* loadResult, GUID* subtype, LONGLONG* virtualLength,
                              ULONG* entryCount, ULONG* acceptedCount, ULONG* listProblem) PURE;
    /* Entry `index` (0-based): QM_ENTRY_*, QM_REASON_*, QM_CHECK_*, QM_CAUSE_*
     * and the system's own error code, its size and virtual start (-1 when
     * not accepted), and its frames (-1 when the stream does not say). Any
     * pointer may be null. E_INVALIDARG past the last entry. */
    STDMETHOD(GetEntry)(THIS_ ULONG index, ULONG* state, ULONG* reason, ULONG* check, ULONG* cause,
                        ULONG* systemCode, LONGLONG* size, LONGLONG* start, LONGLONG* frames) PURE;
    /* The entry's full path, and its reason in words, as task memory. */
    STDMETHOD(GetEntryPath)(THIS_ ULONG index, LPWSTR* path) PURE;
    STDMETHOD(GetEntryReasonText)(THIS_ ULONG index, LPWSTR* text) PURE;
};
#undef INTERFACE

#endif
