/*
 * Makes filters straight from a DLL loaded by path: the exported class-object function yields a
 * factory, which creates the filter. A failed load is not reported by the constructor; it surfaces
 * through IsLoaded or as E_FAIL from CreateFilter.
 */
#include "bench/windows/ServerModule.h"

#include "framework/ComPointer.h"

namespace qm::bench {

ServerModule::ServerModule(const std::string& path) : module(LoadLibraryA(path.c_str())) {}

HRESULT ServerModule::CreateFilter(REFCLSID classId, IBaseFilter** out) {
    *out = nullptr;
    if (!module) return E_FAIL;
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto get =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module.Get(), "DllGetClassObject")));
    if (!get) return E_FAIL;
    ComPointer<IClassFactory> factory;
    HRESULT hr = get(classId, IID_IClassFactory, factory.ReceiveVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out));
}

}  // namespace qm::bench
