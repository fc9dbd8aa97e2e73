#include "mediafoundation/MediaSourceCreation.h"

#include <mferror.h>

#include <new>
#include <utility>

#include "platform/WidePath.h"
#include "core/SegmentSourceCore.h"
#include "framework/UncountedObject.h"
#include "mediafoundation/ContainerHint.h"
#include "mediafoundation/FileUrl.h"
#include "mediafoundation/JoinedByteStream.h"

namespace qm {

namespace {

// What the caller learns when the system's resolver made no source of the
// joined file: the container is one the system cannot play. Only a lack of
// memory, a shutdown or a cancellation is told as it is.
HRESULT ResolverFailure(HRESULT hr) {
    if (hr == E_OUTOFMEMORY || hr == MF_E_SHUTDOWN || hr == MF_E_OPERATION_CANCELLED) return hr;
    return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
}

// Marks the resolver's completion apart from the queued start.
class ResolveMarker final : public UncountedObject<IUnknown, IID_IUnknown> {};
ResolveMarker resolveMarker;

}  // namespace

MediaSourceCreation::MediaSourceCreation(std::shared_ptr<const MfPlatform> mf, std::wstring address,
                                         IPropertyStore* given)
    : ComObjectBase(nullptr),
      platform(std::move(mf)),
      url(std::move(address)),
      properties(ComPointer<IPropertyStore>::Share(given)) {}

MediaSourceCreation::~MediaSourceCreation() {
    // A source nobody took (cancelled, or the caller never ended the call).
    ComPointer<IMFMediaSource> orphan;
    if (source && SUCCEEDED(source->QueryInterface(IID_IMFMediaSource, orphan.ReceiveVoid()))) orphan->Shutdown();
}

HRESULT MediaSourceCreation::Begin(std::shared_ptr<const MfPlatform> platform, const wchar_t* url,
                                   IPropertyStore* properties, IMFAsyncCallback* callback, IUnknown* state,
                                   IUnknown** cookie) {
    MediaSourceCreation* created;
    try {
        created = new MediaSourceCreation(std::move(platform), url, properties);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    ComPointer<IUnknown> held = ComPointer<IUnknown>::Share(created->NonDelegatingUnknown());
    HRESULT hr = created->platform->QueueWork(held.Get(), created, callback, state, &created->callerResult);
    if (FAILED(hr)) return hr;
    if (cookie != nullptr) *cookie = held.Detach();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSourceCreation::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IMFAsyncCallback) return ReturnInterface(static_cast<IMFAsyncCallback*>(this), out);
    if (id == IID_IObjectCreation) return ReturnInterface(static_cast<IObjectCreation*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

HRESULT STDMETHODCALLTYPE MediaSourceCreation::GetParameters(DWORD*, DWORD*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE MediaSourceCreation::Invoke(IMFAsyncResult* result) {
    if (result != nullptr && result->GetStateNoAddRef() == &resolveMarker) {
        EndResolving(result);
        return S_OK;
    }
    HRESULT hr;
    try {
        hr = StartResolving();
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) Finish(hr);
    return S_OK;
}

HRESULT MediaSourceCreation::StartResolving() {
    {
        ScopedLock hold(lock);
        if (step != Step::load) return S_OK;  // cancelled before it ran
    }
    std::wstring path = PathFromUrl(url.c_str());
    // The core takes names in UTF-8, so a list in any folder and any
    // language opens, as it does through the filter.
    std::string utf8;
    FileError nameError;
    if (!Utf8OfWide(path.c_str(), &utf8)) nameError = {FileCause::BadName, ERROR_NO_UNICODE_TRANSLATION};
    auto core = std::make_shared<SegmentSourceCore>();
    HRESULT hr = core->LoadNamedList(path, utf8, nameError);
    if (FAILED(hr)) return hr;
    const ContainerHint* hint = ContainerHintFor(core->Subtype());
    if (hint == nullptr) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;

    ComPointer<IMFByteStream> stream;
    hr = JoinedByteStream::Create(platform, std::move(core), *hint, stream.Receive());
    if (FAILED(hr)) return hr;
    ComPointer<IMFSourceResolver> created;
    hr = platform->CreateSourceResolver(created.Receive());
    if (FAILED(hr)) return hr;
    // The list's own name with the container's extension: the resolver picks
    // the system's handler by it, never this one again.
    std::wstring hintUrl = path + hint->extension;

    ScopedLock hold(lock);
    if (step != Step::load) return S_OK;
    resolver = created;
    step = Step::resolve;
    // No cancel cookie is asked for: Wine's resolver keeps a reference to
    // the callback of every creation that had one, and a creation it cannot
    // cancel is finished here at once anyway (see Cancel).
    hr = resolver->BeginCreateObjectFromByteStream(
        stream.Get(), hintUrl.c_str(),
        MF_RESOLUTION_MEDIASOURCE | MF_RESOLUTION_CONTENT_DOES_NOT_HAVE_TO_MATCH_EXTENSION_OR_MIME_TYPE,
        properties.Get(), nullptr, static_cast<IMFAsyncCallback*>(this), &resolveMarker);
    if (FAILED(hr)) {
        step = Step::load;
        return ResolverFailure(hr);
    }
    return S_OK;
}

void MediaSourceCreation::EndResolving(IMFAsyncResult* result) {
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPointer<IUnknown> made;
    ComPointer<IMFSourceResolver> used;
    {
        ScopedLock hold(lock);
        used = resolver;
    }
    HRESULT hr = used ? used->EndCreateObjectFromByteStream(result, &type, made.Receive()) : E_UNEXPECTED;
    if (SUCCEEDED(hr) && (!made || type != MF_OBJECT_MEDIASOURCE)) hr = E_UNEXPECTED;
    {
        ScopedLock hold(lock);
        resolver.Reset();
        // A source made after a cancellation is shut down with this object.
        if (SUCCEEDED(hr)) source = std::move(made);
    }
    Finish(SUCCEEDED(hr) ? S_OK : ResolverFailure(hr));
}

void MediaSourceCreation::Finish(HRESULT hr) {
    ComPointer<IMFAsyncResult> report;
    {
        ScopedLock hold(lock);
        if (step == Step::finished) return;
        step = Step::finished;
        report = std::move(callerResult);
    }
    if (!report) return;
    report->SetStatus(hr);
    platform->InvokeCallback(report.Get());
}

void STDMETHODCALLTYPE MediaSourceCreation::Cancel() {
    {
        ScopedLock hold(lock);
        if (step == Step::finished) return;
        cancelled = true;
    }
    Finish(MF_E_OPERATION_CANCELLED);
}

HRESULT STDMETHODCALLTYPE MediaSourceCreation::TakeSource(IUnknown** taken) {
    if (taken == nullptr) return E_POINTER;
    ScopedLock hold(lock);
    if (cancelled || !source) {
        *taken = nullptr;
        return cancelled ? MF_E_OPERATION_CANCELLED : E_UNEXPECTED;
    }
    *taken = source.Detach();
    return S_OK;
}

}  // namespace qm
