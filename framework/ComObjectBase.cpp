/*
 * Does the reference counting behind an object's own IUnknown and keeps the module's tally of live
 * objects. Published interfaces call the owner, which is the outer object when aggregated and
 * otherwise this object's Own methods.
 */
#include "framework/ComObjectBase.h"

namespace qm {

volatile LONG objectCount = 0;

ComObjectBase::ComObjectBase(IUnknown* outer) : owner(outer != nullptr ? outer : NonDelegatingUnknown()) {
    InterlockedIncrement(&objectCount);
}

ComObjectBase::~ComObjectBase() { InterlockedDecrement(&objectCount); }

HRESULT ComObjectBase::ReturnInterface(IUnknown* iface, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = iface;
    // The reference is added through the interface handed out, so for a delegating interface of an
    // aggregated object it counts on the outer object.
    iface->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ComObjectBase::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IUnknown) return ReturnInterface(NonDelegatingUnknown(), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ComObjectBase::OwnAddRef() {
    LONG count = InterlockedIncrement(&refCount);
    return count != 0 ? static_cast<ULONG>(count) : 1;
}

ULONG STDMETHODCALLTYPE ComObjectBase::OwnRelease() {
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) {
        // Guards against a re-entrant release from the destructor.
        refCount = 1;
        delete this;
        return 0;
    }
    return count != 0 ? static_cast<ULONG>(count) : 1;
}

}  // namespace qm
