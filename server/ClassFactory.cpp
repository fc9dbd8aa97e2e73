/*
 * Creates objects through the template's create function and keeps the module's counts of live
 * objects and server locks. A factory starts with no references, so its maker must take one before
 * any Release.
 */
#include "server/ClassFactory.h"

#include "framework/ComObjectBase.h"
#include "server/ModuleCounters.h"

namespace qm {

ClassFactory::ClassFactory(const FactoryTemplate* made) : factoryTemplate(made) { InterlockedIncrement(&objectCount); }

ClassFactory::~ClassFactory() { InterlockedDecrement(&objectCount); }

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (id != IID_IUnknown && id != IID_IClassFactory) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE ClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }

ULONG STDMETHODCALLTYPE ClassFactory::Release() {
    // Kept in a local because refCount is gone once the object has deleted itself.
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // An outer object needs the new object's own IUnknown to control it, so any other IID is
    // refused before anything is made.
    if (outer != nullptr && id != IID_IUnknown) return E_NOINTERFACE;

    HRESULT result = S_OK;
    ComObjectBase* object = factoryTemplate->createFunction(outer, &result);
    // A null object is never reported as success, even when the create function left S_OK in
    // result.
    if (object == nullptr) return FAILED(result) ? result : E_OUTOFMEMORY;
    // The object exists but reported a failure; no reference has been taken yet, so it is deleted
    // directly.
    if (FAILED(result)) {
        delete object;
        return result;
    }
    // The temporary reference keeps the object alive through the query and
    // destroys it when the query fails.
    object->OwnAddRef();
    HRESULT hr = object->OwnQueryInterface(id, out);
    object->OwnRelease();
    return hr;
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) {
    if (lock)
        InterlockedIncrement(&serverLockCount);
    else
        InterlockedDecrement(&serverLockCount);
    return S_OK;
}

}  // namespace qm
