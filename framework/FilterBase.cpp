/*
 * Runs the filter's state machine by passing each change on to the connected pins that the
 * concrete filter supplies through PinCount and PinAt. Stop, Pause and Run hold stateLock while
 * they walk the pins and store the new state, and the clock, graph and name are changed under the
 * same lock. Run goes through Pause when the filter is stopped, so pins are activated before they
 * are started. Registration is separate from all this: it replays the table from SetupData into a
 * filter mapper created for that one call.
 */
#include "framework/FilterBase.h"

#include <uuids.h>

#include <new>

#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "framework/PinBase.h"
#include "framework/PinEnumerator.h"

namespace qm {

namespace {

const HRESULT notRegistered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Removing an entry that is not there already gives the wanted result, so this one code becomes
// S_OK. Other codes pass through unchanged.
HRESULT NotRegisteredIsFine(HRESULT hr) { return hr == notRegistered ? S_OK : hr; }

// Setup tables may leave a GUID pointer null, while the mapper calls below take a GUID and not a
// pointer.
const GUID& GuidOrNull(const GUID* id) { return id != nullptr ? *id : GUID_NULL; }

}  // namespace

FilterBase::FilterBase(IUnknown* outer, CriticalSection* lock, REFCLSID filterClassId)
    : ComObjectBase(outer), classId(filterClassId), stateLock(lock) {}

FilterBase::~FilterBase() = default;

HRESULT STDMETHODCALLTYPE FilterBase::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    // One pointer serves the three ids because IBaseFilter derives from IMediaFilter, which
    // derives from IPersist. IUnknown is left to the base class, which answers with the
    // non-delegating one.
    if (id == IID_IBaseFilter || id == IID_IMediaFilter || id == IID_IPersist)
        return ReturnInterface(static_cast<IBaseFilter*>(this), out);
    if (id == IID_IAMovieSetup) return ReturnInterface(static_cast<IAMovieSetup*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

// With the clock at 50,000,000 and runStart at 30,000,000 the result is 20,000,000, which is two
// seconds in units of 100 ns. On failure *time is left untouched.
HRESULT FilterBase::CurrentStreamTime(REFERENCE_TIME* time) {
    if (time == nullptr) return E_POINTER;
    IReferenceClock* current = clock.Get();
    if (current == nullptr) return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = current->GetTime(&now);
    if (FAILED(hr)) return hr;
    *time = now - runStart;
    return S_OK;
}

LONG FilterBase::PinListVersion() { return pinVersion; }

HRESULT STDMETHODCALLTYPE FilterBase::GetClassID(CLSID* out) {
    if (out == nullptr) return E_POINTER;
    *out = classId;
    return S_OK;
}

// The state becomes Stopped even when a pin fails, and the first failure is what the caller gets.
// Stopping a stopped filter touches no pin.
HRESULT STDMETHODCALLTYPE FilterBase::Stop() {
    ScopedLock hold(*stateLock);
    HRESULT firstFailure = S_OK;
    if (state != State_Stopped) {
        // Every connected pin hears of it, even after one has failed.
        for (LONG i = 0, n = PinCount(); i < n; ++i) {
            PinBase* pin = PinAt(i);
            if (pin == nullptr || !pin->IsConnected()) continue;
            HRESULT hr = pin->Deactivate();
            if (FAILED(hr) && SUCCEEDED(firstFailure)) firstFailure = hr;
        }
    }
    state = State_Stopped;
    return firstFailure;
}

HRESULT STDMETHODCALLTYPE FilterBase::Pause() {
    ScopedLock hold(*stateLock);
    // Pins are activated only on the way out of Stopped; coming from Running, only the state
    // changes. The new state is stored after the loop, once every connected pin has accepted.
    if (state == State_Stopped) {
        for (LONG i = 0, n = PinCount(); i < n; ++i) {
            PinBase* pin = PinAt(i);
            if (pin == nullptr || !pin->IsConnected()) continue;
            HRESULT hr = pin->Activate();
            if (FAILED(hr)) return hr;
        }
    }
    state = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::Run(REFERENCE_TIME start) {
    ScopedLock hold(*stateLock);
    // Stored before any pin is activated or started, so that CurrentStreamTime already counts from
    // the new start. A Run on a running filter changes nothing but this value.
    runStart = start;
    // FilterBase::Pause enters stateLock again on this thread, so the lock has to be re-entrant.
    // It leaves the state at Paused, which makes the next block start the pins.
    if (state == State_Stopped) {
        // Through the interface, so that a concrete filter's Pause runs.
        HRESULT hr = static_cast<IBaseFilter*>(this)->Pause();
        if (FAILED(hr)) return hr;
    }
    if (state != State_Running) {
        for (LONG i = 0, n = PinCount(); i < n; ++i) {
            PinBase* pin = PinAt(i);
            if (pin == nullptr || !pin->IsConnected()) continue;
            HRESULT hr = pin->StartRunning(start);
            if (FAILED(hr)) return hr;
        }
    }
    state = State_Running;
    return S_OK;
}

// The timeout is ignored and stateLock is not taken, so the call returns at once with the state
// last stored.
HRESULT STDMETHODCALLTYPE FilterBase::GetState(DWORD, FILTER_STATE* out) {
    if (out == nullptr) return E_POINTER;
    *out = state;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::SetSyncSource(IReferenceClock* newClock) {
    ScopedLock hold(*stateLock);
    // Share adds the new reference before the old one goes: the same clock
    // given again stays alive.
    clock = ComPointer<IReferenceClock>::Share(newClock);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::GetSyncSource(IReferenceClock** out) {
    if (out == nullptr) return E_POINTER;
    // Keeps SetSyncSource from releasing the clock between the read of the pointer and the AddRef
    // in CopyTo.
    ScopedLock hold(*stateLock);
    clock.CopyTo(out);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::EnumPins(IEnumPins** out) {
    if (out == nullptr) return E_POINTER;
    *out = new (std::nothrow) PinEnumerator(this, nullptr);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The caller receives a reference of its own, whereas PinAt adds none. *out is cleared before the
// id is checked, so a null id or an unknown name leaves it null.
HRESULT STDMETHODCALLTYPE FilterBase::FindPin(LPCWSTR id, IPin** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (id == nullptr) return E_POINTER;
    ScopedLock hold(*stateLock);
    for (LONG i = 0, n = PinCount(); i < n; ++i) {
        PinBase* pin = PinAt(i);
        if (pin == nullptr || !pin->HasName(id)) continue;
        IPin* found = pin;
        found->AddRef();
        *out = found;
        return S_OK;
    }
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE FilterBase::QueryFilterInfo(FILTER_INFO* out) {
    if (out == nullptr) return E_POINTER;
    // The capacity is given in characters, not bytes: achName has 128 of them, which take 256
    // bytes with two-byte characters.
    filterName.CopyTruncated(out->achName, sizeof out->achName / sizeof out->achName[0]);
    out->pGraph = graph;
    // The filter holds no reference on its graph, but the caller must release the one it finds in
    // pGraph, so it is added here.
    if (graph != nullptr) graph->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::JoinFilterGraph(IFilterGraph* newGraph, LPCWSTR newName) {
    ScopedLock hold(*stateLock);
    // The graph owns the filter, so holding it would make a cycle.
    graph = newGraph;
    filterName.Set(newName);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT FilterBase::RegisterThroughMapper(BOOL doRegister) {
    const AMOVIESETUP_FILTER* setup = SetupData();
    ComApartment apartment;
    HRESULT hr;
    {
        // The inner block releases the mapper before CoFreeUnusedLibraries runs, so its library
        // can already count as unused. The apartment is declared outside the block and therefore
        // closes last, after every COM call here.
        ComPointer<IFilterMapper> mapper;
        hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                              mapper.ReceiveVoid());
        if (SUCCEEDED(hr)) hr = RegisterWithMapper(setup, mapper.Get(), doRegister);
    }
    CoFreeUnusedLibraries();
    return hr;
}

HRESULT STDMETHODCALLTYPE FilterBase::Register() {
    // S_FALSE still passes SUCCEEDED: a filter without setup data has nothing to register, and
    // that is no error.
    if (SetupData() == nullptr) return S_FALSE;
    return RegisterThroughMapper(TRUE);
}

HRESULT STDMETHODCALLTYPE FilterBase::Unregister() {
    if (SetupData() == nullptr) return S_FALSE;
    return NotRegisteredIsFine(RegisterThroughMapper(FALSE));
}

HRESULT FilterBase::RegisterWithMapper(const AMOVIESETUP_FILTER* setup, IFilterMapper* mapper, BOOL doRegister) {
    if (setup == nullptr) return S_FALSE;
    if (mapper == nullptr || setup->clsID == nullptr) return E_POINTER;
    const CLSID& id = *setup->clsID;
    // The old entry is removed in both modes, so a new registration does not build on earlier
    // pins. When registering, the next assignment overwrites this result, so a filter that was
    // never registered does not fail here.
    HRESULT hr = mapper->UnregisterFilter(id);
    if (doRegister) {
        hr = mapper->RegisterFilter(id, setup->strName, setup->dwMerit);
        // The order is filter, then each pin followed by its types, because a type is attached to
        // its pin by name. Two pins with one type each give RegisterFilter, RegisterPin,
        // RegisterPinType, RegisterPin, RegisterPinType. The first failure ends both loops through
        // their SUCCEEDED tests.
        for (UINT p = 0; SUCCEEDED(hr) && p < setup->nPins; ++p) {
            const AMOVIESETUP_PIN& pin = setup->lpPin[p];
            hr = mapper->RegisterPin(id, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                     GuidOrNull(pin.clsConnectsToFilter), pin.strConnectsToPin);
            for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
                const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
                hr = mapper->RegisterPinType(id, pin.strName, GuidOrNull(type.clsMajorType),
                                             GuidOrNull(type.clsMinorType));
            }
        }
    }
    return NotRegisteredIsFine(hr);
}

}  // namespace qm
