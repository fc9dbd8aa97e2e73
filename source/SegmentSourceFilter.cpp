#include "source/SegmentSourceFilter.h"

#include <new>
#include <string>
#include <utility>

#include <uuids.h>

#include "platform/WidePath.h"
#include "source/ReadSegmentList.h"

namespace qm {

AM_MEDIA_TYPE SegmentSourceFilter::StreamMediaType(const GUID& subtype) {
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Stream;
    type.subtype = subtype;
    type.bFixedSizeSamples = TRUE;
    // Unlike a default media type: a parser must not take the bytes as independent samples.
    type.bTemporalCompression = TRUE;
    type.lSampleSize = 1;
    type.formattype = GUID_NULL;
    return type;
}

SegmentSourceFilter::SegmentSourceFilter(IUnknown* outer, HRESULT* result)
    : SegmentSourceCore(), AsyncReaderFilter(nullptr, outer, &Stream(), result) {
    SetLoadedMediaType(StreamMediaType(GUID_NULL));
}

SegmentSourceFilter::~SegmentSourceFilter() {
    // Flush and wait for the read in progress now, before any member goes;
    // the engine's thread ends with the reader base, the joiner after it.
    StopReading();
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IFileSourceFilter) return ReturnInterface(static_cast<IFileSourceFilter*>(this), out);
    if (id == IID_ISegmentListLoad) return ReturnInterface(static_cast<ISegmentListLoad*>(this), out);
    if (id == IID_ISegmentSourceInfo) return ReturnInterface(static_cast<ISegmentSourceInfo*>(this), out);
    if (id == IID_ISpecifyPropertyPages) return ReturnInterface(static_cast<ISpecifyPropertyPages*>(this), out);
    return AsyncReaderFilter::OwnQueryInterface(id, out);
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
    if (fileName == nullptr) return E_POINTER;
    SegmentList list;
    LoadReport report;
    try {
        currentFileName.Set(fileName);
        // The core speaks UTF-8, so a name in any language reaches the file.
        std::string name;
        if (!Utf8OfWide(fileName, &name)) {
            report.listProblem = ListProblem::BadName;
            report.listError = {FileCause::BadName, ERROR_NO_UNICODE_TRANSLATION};
            report.result = E_INVALIDARG;
        } else {
            ReadSegmentList(name, &list, &report);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    try {
        return SegmentSourceCore::LoadSegmentList(std::move(list), std::move(report));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
    if (fileName == nullptr) return E_POINTER;
    *fileName = nullptr;
    LPCWSTR name = currentFileName.Get();
    // A copy that cannot be had leaves the name null; the call goes on.
    if (name != nullptr && name[0] != L'\0') currentFileName.NewTaskCopy(fileName);
    if (type != nullptr) {
        ScopedLock hold(FilterLock());
        DuplicateMediaType(*type, LoadedMediaType());
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::LoadSegmentList(SegmentList list) {
    try {
        return SegmentSourceCore::LoadSegmentList(std::move(list));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

void SegmentSourceFilter::SubtypeLoaded(const GUID& subtype) {
    SetLoadedMediaType(StreamMediaType(subtype));
}

}  // namespace qm
