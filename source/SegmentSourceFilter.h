// The COM object the module hands out: a source filter whose one output pin
// serves the virtual file of a segmented recording. The name goes in through
// IFileSourceFilter::Load (or a ready list through ISegmentListLoad or
// ISegmentPathsLoad) and the
// bytes come out through the reader base's IAsyncReader pin.
#pragma once

#include <ocidl.h>

#include "quillmark/ISegmentFollowLoad.h"
#include "quillmark/ISegmentPathsLoad.h"
#include "quillmark/ISegmentSourceInfo.h"
#include "platform/PlatformTypes.h"
#include "core/SegmentSourceCore.h"
#include "framework/WideText.h"
#include "asyncreader/AsyncReaderFilter.h"
#include "source/ISegmentListLoad.h"

namespace qm {

// The core (joined stream, joiner, read lock) is the first base: it is built
// before the reader base that reads it and destroyed after that base has
// shut its engine down, so no read can reach a destroyed joiner or stream.
class SegmentSourceFilter : private SegmentSourceCore,
                            public AsyncReaderFilter,
                            public IFileSourceFilter,
                            public ISegmentListLoad,
                            public ISegmentPathsLoad,
                            public ISegmentFollowLoad,
                            public ISegmentSourceInfo,
                            public ISpecifyPropertyPages {
public:
    // outer: the aggregating object, or null. result passes the base's outcome on.
    SegmentSourceFilter(IUnknown* outer, HRESULT* result);
    ~SegmentSourceFilter() override;

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;

    // IFileSourceFilter. Load keeps a copy of the name before anything can
    // fail, so GetCurFile reports the last name given even after a failure.
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

    // ISegmentListLoad
    HRESULT STDMETHODCALLTYPE LoadSegmentList(SegmentList list) override;

    // ISegmentPathsLoad: the same load from a plain array of wide paths.
    HRESULT STDMETHODCALLTYPE LoadSegmentPaths(const LPCWSTR* paths, ULONG count) override;

    // ISegmentFollowLoad: whether later loads follow a growing recording.
    HRESULT STDMETHODCALLTYPE SetFollowRecording(ULONG mode) override;
    HRESULT STDMETHODCALLTYPE EndRecording() override;

    // ISegmentSourceInfo (SegmentSourceFilterInfo.cpp): the served recording's
    // report and the last attempt's.
    HRESULT STDMETHODCALLTYPE GetLoadSummary(LONG* loadResult, GUID* subtype, LONGLONG* virtualLength,
                                             ULONG* entryCount, ULONG* acceptedCount, ULONG* listProblem) override;
    HRESULT STDMETHODCALLTYPE GetEntry(ULONG index, ULONG* state, ULONG* reason, ULONG* check, ULONG* cause,
                                       ULONG* systemCode, LONGLONG* size, LONGLONG* start, LONGLONG* frames) override;
    HRESULT STDMETHODCALLTYPE GetEntryPath(ULONG index, LPWSTR* path) override;
    HRESULT STDMETHODCALLTYPE GetEntryReasonText(ULONG index, LPWSTR* text) override;
    HRESULT STDMETHODCALLTYPE GetReportSummary(ULONG report, LONG* loadResult, GUID* subtype, LONGLONG* virtualLength,
                                               LONGLONG* duration, ULONG* entryCount, ULONG* acceptedCount,
                                               ULONG* listProblem) override;
    HRESULT STDMETHODCALLTYPE GetReportEntry(ULONG report, ULONG index, ULONG* state, ULONG* reason, ULONG* check,
                                             ULONG* cause, ULONG* systemCode, LONGLONG* size, LONGLONG* fileSize,
                                             LONGLONG* start, LONGLONG* frames) override;
    HRESULT STDMETHODCALLTYPE GetReportText(ULONG report, ULONG index, ULONG what, LPWSTR* text) override;
    HRESULT STDMETHODCALLTYPE GetReportPictures(ULONG report, ULONG* width, ULONG* height, ULONG* rateNumerator,
                                                ULONG* rateDenominator, LONGLONG* frameCount) override;

    // ISpecifyPropertyPages: the page that shows the last load as a table.
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

    // What the pin offers: stream bytes of the given subtype, no format.
    static AM_MEDIA_TYPE StreamMediaType(const GUID& subtype);

private:
    void SubtypeLoaded(const GUID& subtype) override;
    // The report a QM_REPORT_* value names; false for any other value.
    bool PickReport(ULONG which, LoadReport* out);
};

}  // namespace qm
