/*
 * Loads a COM module by path and asks its exported class object for filters directly, so no
 * registration is needed. CreateFilter and CanUnloadNow return E_UNEXPECTED until Load has found
 * the export each one calls. LoadFile then opens a recording in a filter made this way.
 */
#include "tests/lifetime/LoadedModule.h"

#include "quillmark/QuillmarkGuids.h"

namespace qm::test {

bool LoadedModule::Load(const std::string& path) {
    module.Reset(LoadLibraryA(path.c_str()));
    if (!module) return false;
    getClassObject =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module.Get(), "DllGetClassObject")));
    canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module.Get(), "DllCanUnloadNow")));
    return getClassObject != nullptr && canUnload != nullptr;
}

HRESULT LoadedModule::CreateFilter(ComPointer<IBaseFilter>& filter) {
    if (getClassObject == nullptr) return E_UNEXPECTED;
    ComPointer<IClassFactory> factory;
    HRESULT hr = getClassObject(CLSID_SegmentSourceFilter, IID_IClassFactory, factory.ReceiveVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReceiveVoid());
}

HRESULT LoadedModule::CanUnloadNow() const { return canUnload != nullptr ? canUnload() : E_UNEXPECTED; }

HRESULT LoadFile(IBaseFilter* filter, const std::string& path) {
    ComPointer<IFileSourceFilter> source;
    HRESULT hr = filter->QueryInterface(IID_IFileSourceFilter, source.ReceiveVoid());
    if (FAILED(hr)) return hr;
    const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    // The length -1 makes n count the closing null, so "a.ts" gives 5. If the conversion fails, n
    // is 0 and one null remains: &wide[0] stays valid and the filter gets an empty path.
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], n);
    return source->Load(wide.c_str(), nullptr);
}

}  // namespace qm::test
