// The filter's info interface: the served recording's report and the last
// attempt's, in counts, plain integers and wide strings; and the property
// page that shows them.
#include <new>
#include <string>

#include "quillmark/Quillmark.h"
#include "platform/WidePath.h"
#include "framework/TaskMemory.h"
#include "source/SegmentSourceFilter.h"

namespace qm {

// The public numbers are the report's own.
static_assert(QM_REASON_NOT_REACHED == static_cast<int>(EntryReason::NotReached), "reason numbers");
// GetReportEntry and GetReportSummary cast these enums straight to ULONG, so an enumerator's
// numeric value is what a caller receives. Moving or renumbering an enumerator named here stops
// the build until the public constant agrees with it.
static_assert(QM_REASON_UNKNOWN_TYPE == static_cast<int>(EntryReason::UnknownType), "reason numbers");
static_assert(QM_REASON_NOT_ADMITTED == static_cast<int>(EntryReason::NotAdmitted), "reason numbers");
static_assert(QM_REASON_NO_SEMICOLON == static_cast<int>(EntryReason::NoSemicolon), "reason numbers");
static_assert(QM_REASON_LIST_ITSELF == static_cast<int>(EntryReason::ListItself), "reason numbers");
static_assert(QM_CHECK_SUPER_INDEX_SIZE == static_cast<int>(LayoutCheck::SuperIndexSize), "check numbers");
static_assert(QM_CAUSE_OTHER == static_cast<int>(FileCause::Other), "cause numbers");
static_assert(QM_LIST_BAD_NAME == static_cast<int>(ListProblem::BadName), "list numbers");
static_assert(QM_ENTRY_SKIPPED == static_cast<int>(EntryState::Skipped), "state numbers");

// A recursive single expression, so it can be evaluated at compile time. The characters are
// compared before the end is tested, so neither text is read past its terminator: "1.2" against
// "1.20" meets '\0' against '0' at index 3 and yields false.
constexpr bool SameText(const char* a, const char* b) { return *a == *b && (*a == '\0' || SameText(a + 1, b + 1)); }
static_assert(SameText(QUILLMARK_VERSION_TEXT, QM_VERSION_TEXT), "the public headers carry the release's version");
// Two decimal digits each for minor and patch: 1.4.2 would give 1 * 10000 + 4 * 100 + 2 = 10402. A
// minor or patch of 100 or more would spill into the field above it.
static_assert(QUILLMARK_VERSION ==
                  QUILLMARK_VERSION_MAJOR * 10000 + QUILLMARK_VERSION_MINOR * 100 + QUILLMARK_VERSION_PATCH,
              "version number");

namespace {

// Makes an out parameter optional: a null pointer is skipped, which the older, shorter methods
// below rely on. The cast also turns the report's enums and container sizes into the interface's
// plain integers.
template <typename T, typename V>
void Put(T* out, V value) {
    if (out) *out = static_cast<T>(value);
}

// A task-memory copy of UTF-8 text; a text that is not UTF-8 shows its bytes as they are.
HRESULT TaskCopy(const std::string& utf8, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The wide string can throw std::bad_alloc. Nothing here catches it, so the call has to stand
    // inside the caller's try block, as it does in GetReportText.
    std::wstring wide;
    if (!WideOfUtf8(utf8, &wide)) wide.assign(utf8.begin(), utf8.end());
    // One character more than the text, for the terminator. An empty text therefore still yields
    // an allocated empty string, and null is left to mean failure.
    TaskMemory<wchar_t> copy(TaskMemory<wchar_t>::Allocate(wide.size() + 1));
    if (!copy) return E_OUTOFMEMORY;
    wide.copy(copy.Get(), wide.size());
    // wstring::copy writes no terminator, so it is added by hand before ownership passes to the
    // caller.
    copy.Get()[wide.size()] = L'\0';
    *out = copy.Detach();
    return S_OK;
}

// A recording that is not followed gives an empty text, as does a value outside the enumeration.
const char* FollowStateText(SegmentSourceCore::FollowState state) {
    switch (state) {
    case SegmentSourceCore::FollowState::Growing:
        return "growing";
    case SegmentSourceCore::FollowState::Ended:
        return "ended";
    case SegmentSourceCore::FollowState::NotFollowed:
        break;
    }
    return "";
}

}  // namespace

// Fills the caller's own LoadReport, so the rest of a method works on one copy instead of asking
// for the report again. For an unknown number the output is left untouched. Copying may run out of
// memory, hence the call inside each caller's try block.
bool SegmentSourceFilter::PickReport(ULONG which, LoadReport* out) {
    if (which == QM_REPORT_SERVED) {
        *out = ServedReport();
        return true;
    }
    if (which == QM_REPORT_LAST_ATTEMPT) {
        *out = LastReport();
        return true;
    }
    return false;
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetReportSummary(ULONG which, LONG* loadResult, GUID* loadedSubtype,
                                                                LONGLONG* virtualLength, LONGLONG* duration,
                                                                ULONG* entryCount, ULONG* acceptedCount,
                                                                ULONG* listProblem) {
    try {
        LoadReport chosen;
        if (!PickReport(which, &chosen)) return E_INVALIDARG;
        const bool loaded = chosen.loaded;
        // With nothing loaded the result reads S_OK, so a caller must look for the S_FALSE return
        // to tell this from a successful load.
        Put(loadResult, loaded ? chosen.result : S_OK);
        if (loadedSubtype) *loadedSubtype = chosen.subtype;
        Put(virtualLength, chosen.totalLength);
        Put(duration, loaded ? chosen.stream.duration : 0);
        Put(entryCount, chosen.entries.size());
        Put(acceptedCount, chosen.AcceptedCount());
        Put(listProblem, chosen.listProblem);
        // The return value tells whether there is a load to report, not how it went: a failed load
        // comes back as S_OK with the failure in loadResult. The property page's AddLastAttempt
        // depends on that difference.
        return loaded ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetReportEntry(ULONG which, ULONG index, ULONG* entryState,
                                                              ULONG* reason, ULONG* check, ULONG* cause,
                                                              ULONG* systemCode, LONGLONG* size, LONGLONG* fileSize,
                                                              LONGLONG* start, LONGLONG* frames) {
    try {
        LoadReport chosen;
        // PickReport must come first, since it fills the entries the index is checked against.
        // Indexes start at 0, so an empty report rejects all of them, and on this return no output
        // has been written.
        if (!PickReport(which, &chosen) || index >= chosen.entries.size()) return E_INVALIDARG;
        const SegmentEntryReport& e = chosen.entries[index];
        Put(entryState, e.state);
        Put(reason, e.reason);
        Put(check, e.check);
        Put(cause, e.error.cause);
        Put(systemCode, e.error.code);
        Put(size, e.size);
        Put(fileSize, e.fileSize);
        Put(start, e.start);
        Put(frames, e.frames);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetReportText(ULONG which, ULONG index, ULONG what, LPWSTR* text) {
    if (text == nullptr) return E_POINTER;
    *text = nullptr;
    try {
        LoadReport chosen;
        if (!PickReport(which, &chosen)) return E_INVALIDARG;
        // The index matters for the entry texts alone; the other kinds ignore it, and the property
        // page passes 0 for them.
        switch (what) {
        case QM_TEXT_LIST_NAME:
            return TaskCopy(chosen.listName, text);
        case QM_TEXT_LIST_PROBLEM:
            return TaskCopy(ListProblemText(chosen), text);
        // Kept for the served recording only: the last attempt has it when it is that load.
        case QM_TEXT_FOLLOW_STATE:
            // The follow state is asked of the core at the time of the call, not taken from the
            // chosen report. When the last attempt is not the served load, the answer is S_OK with
            // an empty text, not an error.
            return TaskCopy(
                which == QM_REPORT_SERVED || LastAttemptIsServed() ? FollowStateText(Following()) : std::string(),
                text);
        case QM_TEXT_READ_FAILURE:
            return TaskCopy(which == QM_REPORT_SERVED || LastAttemptIsServed() ? LastReadFailureText() : std::string(),
                            text);
        case QM_TEXT_ENTRY_PATH:
        case QM_TEXT_ENTRY_REASON:
        case QM_TEXT_ENTRY_LEFT_OUT:
            // Shared by the three entry texts, so the indexing in the expression below stays in
            // range.
            if (index >= chosen.entries.size()) return E_INVALIDARG;
            return TaskCopy(what == QM_TEXT_ENTRY_PATH     ? chosen.entries[index].path
                            : what == QM_TEXT_ENTRY_REASON ? EntryReasonText(chosen.entries[index])
                                                           : LeftOutText(chosen.entries[index]),
                            text);
        default:
            return E_INVALIDARG;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetReportPictures(ULONG which, ULONG* width, ULONG* height,
                                                                 ULONG* rateNumerator, ULONG* rateDenominator,
                                                                 LONGLONG* frameCount) {
    try {
        LoadReport chosen;
        if (!PickReport(which, &chosen)) return E_INVALIDARG;
        // Without a load, default facts stand in, so the code below needs no second case.
        const StreamFacts facts = chosen.loaded ? chosen.stream : StreamFacts{};
        Put(width, facts.width);
        Put(height, facts.height);
        // Numerator and denominator are given together or both as 0, so a caller can test for zero
        // before dividing, as the property page's PicturesText does.
        Put(rateNumerator, facts.HasRate() ? facts.rateNumerator : 0);
        Put(rateDenominator, facts.HasRate() ? facts.rateDenominator : 0);
        Put(frameCount, facts.frameCount);
        return chosen.loaded ? S_OK : S_FALSE;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The first four methods are the last attempt's, as they always were.
HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetLoadSummary(LONG* loadResult, GUID* loadedSubtype,
                                                              LONGLONG* virtualLength, ULONG* entryCount,
                                                              ULONG* acceptedCount, ULONG* listProblem) {
    // The null stands for the duration, which this shorter signature does not offer.
    return GetReportSummary(QM_REPORT_LAST_ATTEMPT, loadResult, loadedSubtype, virtualLength, nullptr, entryCount,
                            acceptedCount, listProblem);
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetEntry(ULONG index, ULONG* entryState, ULONG* reason, ULONG* check,
                                                        ULONG* cause, ULONG* systemCode, LONGLONG* size,
                                                        LONGLONG* start, LONGLONG* frames) {
    // The null stands in fileSize's place, right after size. Both are LONGLONG pointers, so
    // swapping them would still compile.
    return GetReportEntry(QM_REPORT_LAST_ATTEMPT, index, entryState, reason, check, cause, systemCode, size, nullptr,
                          start, frames);
}

// A null path gives E_POINTER and an index past the end E_INVALIDARG, both from GetReportText.
HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetEntryPath(ULONG index, LPWSTR* path) {
    return GetReportText(QM_REPORT_LAST_ATTEMPT, index, QM_TEXT_ENTRY_PATH, path);
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetEntryReasonText(ULONG index, LPWSTR* text) {
    return GetReportText(QM_REPORT_LAST_ATTEMPT, index, QM_TEXT_ENTRY_REASON, text);
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetPages(CAUUID* pages) {
    if (pages == nullptr) return E_POINTER;
    TaskMemory<GUID> list(TaskMemory<GUID>::Allocate(1));
    // Cleared before the allocation is tested, so a failing call leaves an empty array, not stale
    // values the caller might try to free.
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (!list) return E_OUTOFMEMORY;
    *list.Get() = CLSID_SegmentSourcePropertyPage;
    pages->cElems = 1;
    // The caller now owns the array and frees it with CoTaskMemFree, as COM requires for a CAUUID.
    pages->pElems = list.Detach();
    return S_OK;
}

}  // namespace qm
