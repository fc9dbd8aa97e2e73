#include "server/RegisterServer.h"

#include <uuids.h>

#include <string>
#include <utility>

#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "framework/FilterBase.h"
#include "server/ByteStreamHandlerRegistration.h"
#include "server/ComClassRegistration.h"
#include "server/FactoryTemplate.h"
#include "server/MapperRegistration.h"
#include "server/ModuleCounters.h"

namespace qm {

namespace {

// The module's full path as loaded, wide so that a folder in any language
// is kept (the code page would turn its letters into '?'). A path cut at
// the buffer's end is refused: registering it would point COM at a file
// that is not there.

HRESULT RegisterWithMappers(BOOL doRegister) {
    ComApartment apartment;
    HRESULT hr;
    {
        ComPointer<IFilterMapper2> mapper2;
        ComPointer<IFilterMapper> mapper;
        hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              mapper2.ReceiveVoid());
        if (FAILED(hr))
            hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                  mapper.ReceiveVoid());
        if (SUCCEEDED(hr)) {
            for (int i = 0; i < factoryTemplateCount; ++i) {
                const AMOVIESETUP_FILTER* setup = factoryTemplates[i].setupFilter;
                if (setup == nullptr) continue;
                hr = mapper2 ? RegisterWithMapper2(setup, mapper2.Get(), doRegister)
                             : FilterBase::RegisterWithMapper(setup, mapper.Get(), doRegister);
                if (FAILED(hr)) break;
            }
        }
        // The mappers are released here, before COM is uninitialised.
    }
    CoFreeUnusedLibraries();
    return hr;
}

}  // namespace

HRESULT ModulePath(std::wstring* path) {
    constexpr DWORD kLongest = 32768;
    std::wstring buffer(kLongest, L'\0');
    DWORD length = GetModuleFileNameW(moduleHandle, &buffer[0], kLongest);
    if (length == 0) return HRESULT_FROM_WIN32(GetLastError());
    if (length >= kLongest) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    buffer.resize(length);
    *path = std::move(buffer);
    return S_OK;
}

HRESULT RegisterServer(BOOL doRegister) {
    std::wstring path;
    HRESULT hr = ModulePath(&path);
    if (FAILED(hr)) return hr;
    if (doRegister) {
        hr = RegisterComClasses(path.c_str(), TRUE);
        if (SUCCEEDED(hr)) hr = RegisterByteStreamHandlers(TRUE);
        if (FAILED(hr)) return hr;
    } else {
        RegisterByteStreamHandlers(FALSE);
    }
    hr = RegisterWithMappers(doRegister);
    if (!doRegister && SUCCEEDED(hr)) hr = RegisterComClasses(path.c_str(), FALSE);
    return hr;
}

}  // namespace qm
