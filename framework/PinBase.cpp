/*
 * Runs the connection protocol of a pin: Connect settles on a media type with another pin,
 * ReceiveConnection answers the same request from the other side, and Disconnect ends this side.
 * Connect goes through NegotiateType, which tries a complete type directly or walks type lists
 * through TryTypesFrom; either way TryConnectWith makes the attempt and undoes it on failure. The
 * pin counts as connected exactly while peer is set. A failed attempt may call ReleaseConnection
 * more than once, with or without peer set, so an override has to tolerate both.
 */
#include "framework/PinBase.h"

#include <new>

#include "framework/ComPointer.h"
#include "framework/FilterBase.h"
#include "framework/MediaTypeEnumerator.h"

namespace qm {

namespace {

// Refusals that say nothing more than "no"; a more telling failure wins over them.
bool IsPlainRefusal(HRESULT hr) { return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED; }

// What a type check's answer means for a connection: S_OK accepts; a success
// code and the plain refusals become VFW_E_TYPE_NOT_ACCEPTED.
HRESULT TypeRefusal(HRESULT verdict) {
    // S_FALSE is a success code but no acceptance; passed on as it is, it would look like a
    // connection to a caller testing with SUCCEEDED. E_OUTOFMEMORY, by contrast, goes through
    // unchanged.
    if (SUCCEEDED(verdict) || verdict == E_FAIL || verdict == E_INVALIDARG) return VFW_E_TYPE_NOT_ACCEPTED;
    return verdict;
}

// A peer's enumerator that never ends must not hold the graph forever.
constexpr int maxTypesPerPass = 4096;

}  // namespace

PinBase::PinBase(FilterBase* filter, CriticalSection* lock, LPCWSTR pinName, PIN_DIRECTION pinDirection)
    : ComObjectBase(nullptr), name(pinName), direction(pinDirection), pinLock(lock), ownerFilter(filter) {}

PinBase::~PinBase() { DropPeer(); }

HRESULT STDMETHODCALLTYPE PinBase::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    // The casts choose which COM base's vtable the caller receives; IPin and IQualityControl sit
    // at different addresses within the object.
    if (id == IID_IPin) return ReturnInterface(static_cast<IPin*>(this), out);
    if (id == IID_IQualityControl) return ReturnInterface(static_cast<IQualityControl*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

ULONG STDMETHODCALLTYPE PinBase::OwnAddRef() {
    if (ownerFilter == nullptr) return ComObjectBase::OwnAddRef();
    return ownerFilter->AsBaseFilter()->AddRef();
}

ULONG STDMETHODCALLTYPE PinBase::OwnRelease() {
    if (ownerFilter == nullptr) return ComObjectBase::OwnRelease();
    // The last release may end the filter and this pin with it, so no member is read after the
    // call.
    return ownerFilter->AsBaseFilter()->Release();  // the count itself, passed on
}

LONG PinBase::TypeListVersion() { return typeVersion; }
HRESULT PinBase::Activate() { return S_OK; }
HRESULT PinBase::Deactivate() { return S_OK; }
HRESULT PinBase::StartRunning(REFERENCE_TIME) { return S_OK; }

HRESULT PinBase::RecordMediaType(const AM_MEDIA_TYPE* type) {
    // A failure here fails the whole connection attempt. The stored type is not cleared on
    // disconnect, which is why ConnectionMediaType asks IsConnected first.
    if (type == nullptr) return E_POINTER;
    return connectionType.Assign(*type);
}

HRESULT PinBase::VerifyPeer(IPin* candidate) {
    PIN_DIRECTION other;
    // A peer that cannot tell its direction is given the benefit of the doubt.
    if (SUCCEEDED(candidate->QueryDirection(&other)) && other == direction) return VFW_E_INVALID_DIRECTION;
    return S_OK;
}

HRESULT PinBase::ReleaseConnection() { return S_OK; }
HRESULT PinBase::FinalizeConnection(IPin*) { return S_OK; }

// A pin without a filter counts as stopped, so it can still be connected and disconnected.
bool PinBase::FilterIsStopped() const { return ownerFilter == nullptr || ownerFilter->State() == State_Stopped; }

void PinBase::DropPeer() { peer.Reset(); }

HRESULT STDMETHODCALLTYPE PinBase::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
    if (receiver == nullptr) return E_POINTER;
    // Held through the whole negotiation, including the calls into the receiver, so neither the
    // peer nor the filter's state can change under this lock between the checks and the result.
    ScopedLock hold(*pinLock);
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!FilterIsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = NegotiateType(receiver, type);
    if (FAILED(hr)) {
        ReleaseConnection();
        return hr;
    }
    return S_OK;
}

HRESULT PinBase::NegotiateType(IPin* receiver, const AM_MEDIA_TYPE* type) {
    // A complete type is the caller's final word: it gets one attempt and no list is consulted. A
    // null or partial type leads to the search below, where a partial one serves as a filter.
    if (type != nullptr && !IsPartialMediaType(*type)) return TryConnectWith(receiver, type);

    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    // The receiver's types are tried before this pin's own. If the first pass ends in
    // E_OUTOFMEMORY and the second finds nothing, E_OUTOFMEMORY is returned; a telling failure in
    // the second pass would replace it.
    IPin* sources[2] = {receiver, static_cast<IPin*>(this)};
    for (IPin* source : sources) {
        ComPointer<IEnumMediaTypes> types;
        if (FAILED(source->EnumMediaTypes(types.Receive())) || !types) continue;
        HRESULT hr = TryTypesFrom(receiver, type, types.Get());
        if (hr == S_OK) return S_OK;
        // A pass that found nothing does not hide what an earlier pass learnt.
        if (FAILED(hr) && !IsPlainRefusal(hr) && hr != VFW_E_NO_ACCEPTABLE_TYPES) result = hr;
    }
    return result;
}

HRESULT PinBase::TryTypesFrom(IPin* receiver, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* types) {
    HRESULT hr = types->Reset();
    if (FAILED(hr)) return hr;
    HRESULT firstFailure = S_OK;
    // Candidates that miss the pattern use up the limit too, so the loop ends even if none ever
    // matches.
    for (int tried = 0; tried < maxTypesPerPass; ++tried) {
        TaskMediaTypePointer candidate;
        ULONG fetched = 0;
        if (types->Next(1, candidate.Receive(), &fetched) != S_OK || candidate.Get() == nullptr) break;
        if (pattern != nullptr && !MediaTypeMatchesPattern(*candidate.Get(), *pattern)) continue;
        HRESULT attempt = TryConnectWith(receiver, candidate.Get());
        if (attempt == S_OK) return S_OK;
        // Only the first telling failure is kept. With attempts ending in E_FAIL, E_OUTOFMEMORY
        // and VFW_E_TYPE_NOT_ACCEPTED, the pass reports E_OUTOFMEMORY.
        if (firstFailure == S_OK && FAILED(attempt) && !IsPlainRefusal(attempt)) firstFailure = attempt;
    }
    return firstFailure != S_OK ? firstFailure : VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT PinBase::TryConnectWith(IPin* receiver, const AM_MEDIA_TYPE* type) {
    HRESULT hr = VerifyPeer(receiver);
    if (FAILED(hr)) {
        ReleaseConnection();
        return hr;
    }
    hr = VerifyMediaType(type);
    if (hr != S_OK) {
        hr = TypeRefusal(hr);
    } else {
        // Set before the remaining steps so that RecordMediaType, FinalizeConnection and the
        // receiver's calls back already find the peer; the failure path below takes it away again.
        peer = ComPointer<IPin>::Share(receiver);
        hr = RecordMediaType(type);
        if (SUCCEEDED(hr)) hr = receiver->ReceiveConnection(static_cast<IPin*>(this), type);
        if (SUCCEEDED(hr)) {
            hr = FinalizeConnection(receiver);
            // Connected: any success of the hook is a success of the attempt.
            if (SUCCEEDED(hr)) return S_OK;
            // The receiver has already accepted and holds its side of the connection, so it must
            // be told to let go. When ReceiveConnection itself fails there is nothing to undo
            // there.
            receiver->Disconnect();
        }
    }
    ReleaseConnection();
    DropPeer();
    return hr;
}

// The passive half of TryConnectWith: same checks and hooks, but it never calls Disconnect on the
// connector, which learns of a failure from the result and cleans up its own side.
HRESULT STDMETHODCALLTYPE PinBase::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (connector == nullptr || type == nullptr) return E_POINTER;
    ScopedLock hold(*pinLock);
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!FilterIsStopped()) return VFW_E_NOT_STOPPED;
    HRESULT hr = VerifyPeer(connector);
    if (FAILED(hr)) {
        ReleaseConnection();
        return hr;
    }
    hr = VerifyMediaType(type);
    if (hr != S_OK) {
        ReleaseConnection();
        return TypeRefusal(hr);
    }
    peer = ComPointer<IPin>::Share(connector);
    hr = RecordMediaType(type);
    if (SUCCEEDED(hr)) hr = FinalizeConnection(connector);
    if (SUCCEEDED(hr)) return S_OK;
    DropPeer();
    ReleaseConnection();
    return hr;
}

HRESULT STDMETHODCALLTYPE PinBase::Disconnect() {
    ScopedLock hold(*pinLock);
    if (!FilterIsStopped()) return VFW_E_NOT_STOPPED;
    if (!IsConnected()) return S_FALSE;
    // If the hook fails, peer stays set and the pin remains connected. The peer is not told either
    // way; its own Disconnect has to be called separately.
    HRESULT hr = ReleaseConnection();
    if (FAILED(hr)) return hr;
    DropPeer();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::ConnectedTo(IPin** out) {
    if (out == nullptr) return E_POINTER;
    peer.CopyTo(out);
    // The answer is read back from *out, so CopyTo has to write null when there is no peer.
    return *out != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT STDMETHODCALLTYPE PinBase::ConnectionMediaType(AM_MEDIA_TYPE* out) {
    if (out == nullptr) return E_POINTER;
    ScopedLock hold(*pinLock);
    if (!IsConnected()) {
        SetDefaultMediaType(*out);
        return VFW_E_NOT_CONNECTED;
    }
    // A format block that cannot be copied leaves the rest of the type.
    DuplicateMediaType(*out, connectionType);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryPinInfo(PIN_INFO* out) {
    if (out == nullptr) return E_POINTER;
    out->pFilter = ownerFilter != nullptr ? ownerFilter->AsBaseFilter() : nullptr;
    // The caller receives this reference and must release it.
    if (out->pFilter != nullptr) out->pFilter->AddRef();
    out->dir = direction;
    // The capacity is in characters, not bytes; a longer name is cut to fit.
    name.CopyTruncated(out->achName, sizeof out->achName / sizeof out->achName[0]);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::QueryDirection(PIN_DIRECTION* out) {
    if (out == nullptr) return E_POINTER;
    *out = direction;
    return S_OK;
}

// The name doubles as the id, so a pin without one answers E_POINTER even when out is valid.
HRESULT STDMETHODCALLTYPE PinBase::QueryId(LPWSTR* out) { return name.NewTaskCopy(out); }

HRESULT STDMETHODCALLTYPE PinBase::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) return E_POINTER;
    HRESULT hr = VerifyMediaType(type);
    // Every failure becomes S_FALSE, even E_OUTOFMEMORY. This method takes no lock before calling
    // VerifyMediaType, so the hook cannot count on pinLock here.
    return FAILED(hr) ? S_FALSE : hr;
}

HRESULT STDMETHODCALLTYPE PinBase::EnumMediaTypes(IEnumMediaTypes** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) MediaTypeEnumerator(this, nullptr);
    // The nothrow allocation yields null when memory is short, so the shortage is reported as a
    // result and no exception crosses the COM call.
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE PinBase::EndOfStream() { return S_OK; }

HRESULT STDMETHODCALLTYPE PinBase::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Only stored, for reading through SegmentStart, SegmentStop and SegmentRate; nothing is
    // forwarded to another pin.
    segmentStart = start;
    segmentStop = stop;
    segmentRate = rate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE PinBase::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE PinBase::SetSink(IQualityControl* sink) {
    ScopedLock hold(*pinLock);
    // No reference is taken, so the sink must be replaced or cleared with null before it goes
    // away.
    qualitySink = sink;
    return S_OK;
}

}  // namespace qm
