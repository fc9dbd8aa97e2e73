// The filter's info interface: the last load's report in counts, plain
// integers and wide strings; and the property page that shows it.
#include "source/SegmentSourceFilter.h"

#include <new>
#include <string>

#include "framework/TaskMemory.h"
#include "quillmark/ISegmentSourceInfo.h"
#include "platform/WidePath.h"
#include "quillmark/QuillmarkGuids.h"

namespace qm {

// The public numbers are the report's own.
static_assert(QM_REASON_NOT_REACHED == static_cast<int>(EntryReason::NotReached), "reason numbers");
static_assert(QM_REASON_UNKNOWN_TYPE == static_cast<int>(EntryReason::UnknownType), "reason numbers");
static_assert(QM_REASON_NOT_ADMITTED == static_cast<int>(EntryReason::NotAdmitted), "reason numbers");
static_assert(QM_CHECK_SUPER_INDEX_SIZE == static_cast<int>(LayoutCheck::SuperIndexSize), "check numbers");
static_assert(QM_CAUSE_OTHER == static_cast<int>(FileCause::Other), "cause numbers");
static_assert(QM_LIST_BAD_NAME == static_cast<int>(ListProblem::BadName), "list numbers");
static_assert(QM_ENTRY_SKIPPED == static_cast<int>(EntryState::Skipped), "state numbers");

namespace {

template <typename T, typename V>
void Put(T* out, V value) {
    if (out) *out = static_cast<T>(value);
}

// A task-memory copy of UTF-8 text; a text that is not UTF-8 shows its bytes as they are.
HRESULT TaskCopy(const std::string& utf8, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::wstring wide;
    if (!WideOfUtf8(utf8, &wide)) wide.assign(utf8.begin(), utf8.end());
    TaskMemory<wchar_t> copy(TaskMemory<wchar_t>::Allocate(wide.size() + 1));
    if (!copy) return E_OUTOFMEMORY;
    wide.copy(copy.Get(), wide.size());
    copy.Get()[wide.size()] = L'\0';
    *out = copy.Detach();
    return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetLoadSummary(LONG* loadResult, GUID* loadedSubtype,
                                                              LONGLONG* virtualLength, ULONG* entryCount,
                                                              ULONG* acceptedCount, ULONG* listProblem) {
    try {
        const LoadReport last = LastReport();
        const bool loaded = last.loaded;
        Put(loadResult, loaded ? last.result : S_OK);
        if (loadedSubtype) *loadedSubtype = last.subtype;
        Put(virtualLength, last.totalLength);
        Put(entryCount, last.entries.size());
        Put(acceptedCount, last.AcceptedCount());
        Put(listProblem, last.listProblem);
        return loaded ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetEntry(ULONG index, ULONG* entryState, ULONG* reason, ULONG* check,
                                                        ULONG* cause, ULONG* systemCode, LONGLONG* size,
                                                        LONGLONG* start, LONGLONG* frames) {
    try {
        const LoadReport last = LastReport();
        if (index >= last.entries.size()) return E_INVALIDARG;
        const SegmentEntryReport& e = last.entries[index];
        Put(entryState, e.state);
        Put(reason, e.reason);
        Put(check, e.check);
        Put(cause, e.error.cause);
        Put(systemCode, e.error.code);
        Put(size, e.size);
        Put(start, e.start);
        Put(frames, e.frames);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT SegmentSourceFilter::EntryText(ULONG index, LPWSTR* out, std::string (*text)(const SegmentEntryReport&)) {
    if (out) *out = nullptr;
    try {
        const LoadReport last = LastReport();
        if (index >= last.entries.size()) return E_INVALIDARG;
        return TaskCopy(text(last.entries[index]), out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetEntryPath(ULONG index, LPWSTR* path) {
    return EntryText(index, path, [](const SegmentEntryReport& e) { return e.path; });
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetEntryReasonText(ULONG index, LPWSTR* text) {
    return EntryText(index, text, EntryReasonText);
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetPages(CAUUID* pages) {
    if (pages == nullptr) return E_POINTER;
    TaskMemory<GUID> list(TaskMemory<GUID>::Allocate(1));
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (!list) return E_OUTOFMEMORY;
    *list.Get() = CLSID_SegmentSourcePropertyPage;
    pages->cElems = 1;
    pages->pElems = list.Detach();
    return S_OK;
}

}  // namespace qm
