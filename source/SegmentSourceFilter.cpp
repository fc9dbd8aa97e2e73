#include "source/SegmentSourceFilter.h"

#include <uuids.h>

#include <new>
#include <string>
#include <utility>

#include "platform/WidePath.h"
#include "core/ReadSegmentList.h"
#include "source/WideSegmentPaths.h"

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
    : SegmentSourceCore(), AsyncReaderFilter(outer, &Stream(), result) {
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
    if (id == IID_ISegmentPathsLoad) return ReturnInterface(static_cast<ISegmentPathsLoad*>(this), out);
    if (id == IID_ISegmentFollowLoad) return ReturnInterface(static_cast<ISegmentFollowLoad*>(this), out);
    if (id == IID_ISegmentSourceInfo) return ReturnInterface(static_cast<ISegmentSourceInfo*>(this), out);
    if (id == IID_ISpecifyPropertyPages) return ReturnInterface(static_cast<ISpecifyPropertyPages*>(this), out);
    return AsyncReaderFilter::OwnQueryInterface(id, out);
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
    if (fileName == nullptr) return E_POINTER;
    // Held through the load, so that no connection is made halfway through it.
    ScopedLock hold(FilterLock());
    if (OutputPin().IsConnected()) return VFW_E_ALREADY_CONNECTED;
    try {
        // The core speaks UTF-8, so a name in any language reaches the file.
        std::string name;
        FileError nameError;
        if (!Utf8OfWide(fileName, &name)) nameError = {FileCause::BadName, ERROR_NO_UNICODE_TRANSLATION};
        return LoadNamedList(fileName, name, nameError);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
    if (fileName == nullptr) return E_POINTER;
    *fileName = nullptr;
    try {
        // A copy of its own: another thread's Load may replace the name meanwhile.
        const std::wstring name = CurrentName();
        // A copy that cannot be had leaves the name null; the call goes on.
        if (!name.empty()) WideText(name.c_str()).NewTaskCopy(fileName);
    } catch (const std::bad_alloc&) {
    }
    if (type != nullptr) {
        ScopedLock hold(FilterLock());
        DuplicateMediaType(*type, LoadedMediaType());
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::LoadSegmentList(SegmentList list) {
    // A connected parser holds offsets into the served recording: it stays.
    ScopedLock hold(FilterLock());
    if (OutputPin().IsConnected()) return VFW_E_ALREADY_CONNECTED;
    try {
        return SegmentSourceCore::LoadSegmentList(std::move(list));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::SetFollowRecording(ULONG mode) {
    // One table of the modes: the public number is the index.
    static constexpr FollowChoice kChoices[] = {FollowChoice::Setting, FollowChoice::Follow, FollowChoice::Snapshot};
    static_assert(QM_FOLLOW_NEVER + 1 == sizeof kChoices / sizeof kChoices[0], "one choice per mode");
    if (mode >= sizeof kChoices / sizeof kChoices[0]) return E_INVALIDARG;
    SetFollowing(kChoices[mode]);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::EndRecording() {
    if (Following() == FollowState::NotFollowed) return S_FALSE;
    EndFollowing();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentSourceFilter::LoadSegmentPaths(const LPCWSTR* paths, ULONG count) {
    SegmentList list;
    HRESULT hr = SegmentListFromWidePaths(paths, count, &list);
    if (FAILED(hr)) return hr;
    return LoadSegmentList(std::move(list));
}

void SegmentSourceFilter::SubtypeLoaded(const GUID& loaded) { SetLoadedMediaType(StreamMediaType(loaded)); }

}  // namespace qm
