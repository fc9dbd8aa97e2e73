/*
 * Checks the arguments of Media Foundation's handler calls and passes the work to a
 * MediaSourceCreation. BeginCreateObject starts one, and the caller gets back to it through the
 * cookie to cancel or through the result to end. The handler keeps no record of running creations;
 * it shares only the loaded platform with them.
 */
#include "mediafoundation/SegmentByteStreamHandler.h"

#include <mferror.h>

#include "framework/ComPointer.h"
#include "mediafoundation/MediaFoundationGuids.h"
#include "mediafoundation/MediaSourceCreation.h"

namespace qm {

namespace {

// The creation behind a cookie or inside a result of ours; null for anything else.
ComPointer<IObjectCreation> CreationOf(IUnknown* object) {
    // A refused query leaves the pointer empty, and the callers test that instead of an HRESULT.
    ComPointer<IObjectCreation> creation;
    if (object != nullptr) object->QueryInterface(IID_IObjectCreation, creation.ReceiveVoid());
    return creation;
}

}  // namespace

// Load sets *result on success and failure alike. After a failure platform is null, and
// BeginCreateObject must not be called, since Begin calls through it.
SegmentByteStreamHandler::SegmentByteStreamHandler(IUnknown* outer, HRESULT* result)
    : ComObjectBase(outer), platform(MfPlatform::Load(result)) {}

HRESULT STDMETHODCALLTYPE SegmentByteStreamHandler::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IMFByteStreamHandler) return ReturnInterface(static_cast<IMFByteStreamHandler*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

HRESULT STDMETHODCALLTYPE SegmentByteStreamHandler::BeginCreateObject(IMFByteStream*, LPCWSTR url, DWORD flags,
                                                                      IPropertyStore* properties,
                                                                      IUnknown** cancelCookie,
                                                                      IMFAsyncCallback* callback, IUnknown* state) {
    // Cleared first, so every early return leaves the caller a null cookie.
    if (cancelCookie != nullptr) *cancelCookie = nullptr;
    if (callback == nullptr) return E_POINTER;
    if (url == nullptr || url[0] == L'\0') return E_INVALIDARG;
    // A media source is all it makes.
    if ((flags & MF_RESOLUTION_MEDIASOURCE) == 0) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    // Begin copies the URL and takes its own reference to the properties, so neither has to
    // outlive this call.
    return MediaSourceCreation::Begin(platform, url, properties, callback, state, cancelCookie);
}

HRESULT STDMETHODCALLTYPE SegmentByteStreamHandler::EndCreateObject(IMFAsyncResult* result, MF_OBJECT_TYPE* type,
                                                                    IUnknown** object) {
    if (type != nullptr) *type = MF_OBJECT_INVALID;
    if (object != nullptr) *object = nullptr;
    if (result == nullptr || type == nullptr || object == nullptr) return E_POINTER;
    ComPointer<IUnknown> inside;
    result->GetObject(inside.Receive());
    ComPointer<IObjectCreation> creation = CreationOf(inside.Get());
    if (!creation) return E_INVALIDARG;
    // The status comes before the source: a failed creation has none, and TakeSource would answer
    // E_UNEXPECTED in place of the real cause.
    HRESULT hr = result->GetStatus();
    if (FAILED(hr)) return hr;
    // The source can be taken once; ending the same result again gives E_UNEXPECTED and leaves
    // *type invalid.
    hr = creation->TakeSource(object);
    if (FAILED(hr)) return hr;
    *type = MF_OBJECT_MEDIASOURCE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentByteStreamHandler::CancelObjectCreation(IUnknown* cancelCookie) {
    ComPointer<IObjectCreation> creation = CreationOf(cancelCookie);
    if (!creation) return E_INVALIDARG;
    // A creation that already finished ignores this, and the caller still gets S_OK.
    creation->Cancel();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SegmentByteStreamHandler::GetMaxNumberOfBytesRequiredForResolution(QWORD* bytes) {
    if (bytes == nullptr) return E_POINTER;
    // Chosen by the list's extension, never by sniffing its bytes.
    *bytes = 0;
    return E_NOTIMPL;
}

}  // namespace qm
