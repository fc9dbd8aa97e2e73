// The generic filter: the Stopped / Paused / Running state machine, the
// reference clock, graph membership, pin lookup and enumeration, and
// registration with the filter mapper.
#pragma once

#include <atomic>

#include "platform/CriticalSection.h"
#include "platform/PlatformTypes.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"
#include "framework/MovieSetup.h"
#include "framework/WideText.h"

namespace qm {

class PinBase;

class FilterBase : public ComObjectBase, public IBaseFilter, public IAMovieSetup {
public:
    // lock: owned by the concrete filter, which gives the same one to its pins.
    FilterBase(IUnknown* outer, CriticalSection* lock, REFCLSID classId);
    ~FilterBase() override;

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;

    // The clock's time minus the start time given to Run; VFW_E_NO_CLOCK without a clock.
    virtual HRESULT CurrentStreamTime(REFERENCE_TIME* time);
    virtual LONG PinListVersion();
    // The concrete filter's pins: PinAt yields one (no reference added) for
    // every index below PinCount.
    virtual LONG PinCount() = 0;
    virtual PinBase* PinAt(LONG index) = 0;
    // Registration data, or null when there is nothing to register.
    virtual const AMOVIESETUP_FILTER* SetupData() = 0;

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override;
    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* out) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* newClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** out) override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** out) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* out) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR newName) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* out) override;
    // IAMovieSetup
    HRESULT STDMETHODCALLTYPE Register() override;
    HRESULT STDMETHODCALLTYPE Unregister() override;

    // Registers (or only unregisters) one filter's setup data through the
    // first-generation filter mapper. "Not registered" counts as success.
    static HRESULT RegisterWithMapper(const AMOVIESETUP_FILTER* setup, IFilterMapper* mapper, BOOL doRegister);

    FILTER_STATE State() const { return state; }
    CriticalSection* StateLock() const { return stateLock; }
    // The graph the filter joined, no reference held; null when none.
    IFilterGraph* Graph() const { return graph; }
    // The name given by the graph; null when none.
    LPCWSTR FilterName() const { return filterName.Get(); }
    IReferenceClock* Clock() const { return clock.Get(); }
    REFERENCE_TIME RunStart() const { return runStart; }
    IBaseFilter* AsBaseFilter() { return this; }

protected:
    // Written under the state lock, read by streaming threads without it.
    std::atomic<FILTER_STATE> state{State_Stopped};
    ComPointer<IReferenceClock> clock;
    REFERENCE_TIME runStart = 0;
    CLSID classId;
    CriticalSection* stateLock;
    WideText filterName;
    IFilterGraph* graph = nullptr;  // no reference
    LONG pinVersion = 1;

private:
    // Register and Unregister: the same walk through a mapper made for it.
    HRESULT RegisterThroughMapper(BOOL doRegister);
};

}  // namespace qm
