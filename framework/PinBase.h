// The generic pin of a filter built on FilterBase: the connection protocol,
// pin information, media type enumeration and default streaming answers.
#pragma once

#include "platform/CriticalSection.h"
#include "platform/PlatformTypes.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"
#include "framework/MediaTypeValue.h"
#include "framework/WideText.h"

namespace qm {

class FilterBase;

class PinBase : public ComObjectBase, public IPin, public IQualityControl {
public:
    // lock: the owning filter's lock, shared, not owned.
    PinBase(FilterBase* filter, CriticalSection* lock, LPCWSTR pinName, PIN_DIRECTION direction);
    // Releases the peer if still connected (the reference keeps it alive).
    ~PinBase() override;

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;
    // A pin lives as long as its filter: its references are the filter's.
    ULONG STDMETHODCALLTYPE OwnAddRef() override;
    ULONG STDMETHODCALLTYPE OwnRelease() override;

    // Hooks a concrete pin fills in or replaces. Each returns S_OK on success;
    // the negotiation takes any other result as a refusal. They run under the
    // filter lock when called by the connection operations.
    virtual LONG TypeListVersion();
    virtual HRESULT Activate();
    virtual HRESULT Deactivate();
    virtual HRESULT StartRunning(REFERENCE_TIME start);
    virtual HRESULT VerifyMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT RecordMediaType(const AM_MEDIA_TYPE* type);
    virtual HRESULT VerifyPeer(IPin* candidate);
    virtual HRESULT ReleaseConnection();
    virtual HRESULT FinalizeConnection(IPin* receiver);
    virtual HRESULT ProposeMediaType(LONG index, MediaTypeValue* type) = 0;

    // IPin. QueryInternalConnections, BeginFlush and EndFlush come from the
    // concrete pin.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** out) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* out) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* out) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* out) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* out) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* self, Quality quality) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

    // The steps of Connect, each with the filter lock held.
    HRESULT NegotiateType(IPin* receiver, const AM_MEDIA_TYPE* type);
    HRESULT TryTypesFrom(IPin* receiver, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* types);
    HRESULT TryConnectWith(IPin* receiver, const AM_MEDIA_TYPE* type);

    bool IsConnected() const { return static_cast<bool>(peer); }
    // The connected pin, no reference added; null when not connected.
    IPin* Peer() const { return peer.Get(); }
    // The pin's name, which is also its id; null when it has none.
    LPCWSTR Name() const { return name.Get(); }
    // Exact comparison with an id; a pin without a name has none.
    bool HasName(LPCWSTR id) const { return name.Equals(id); }
    PIN_DIRECTION Direction() const { return direction; }
    FilterBase* Filter() const { return ownerFilter; }
    CriticalSection* Lock() const { return pinLock; }
    IQualityControl* QualitySink() const { return qualitySink; }
    // The type of the current or last connection.
    const MediaTypeValue& ConnectionType() const { return connectionType; }
    REFERENCE_TIME SegmentStart() const { return segmentStart; }
    REFERENCE_TIME SegmentStop() const { return segmentStop; }
    double SegmentRate() const { return segmentRate; }

protected:
    // Connections are made and ended only while the filter is stopped.
    bool FilterIsStopped() const;
    void DropPeer();

    WideText name;
    ComPointer<IPin> peer;
    PIN_DIRECTION direction;
    CriticalSection* pinLock;
    FilterBase* ownerFilter;                 // no reference
    IQualityControl* qualitySink = nullptr;  // no reference
    LONG typeVersion = 1;
    MediaTypeValue connectionType;
    REFERENCE_TIME segmentStart = 0;
    REFERENCE_TIME segmentStop = 0x7FFFFFFFFFFFFFFFLL;
    double segmentRate = 1.0;
};

}  // namespace qm
