// The filter module as a host loads it: by file name, its class object
// asked for filters, its unload check asked at the end.
#pragma once

#include <strmif.h>

#include <string>

#include "platform/ModuleHandle.h"
#include "platform/PlatformTypes.h"
#include "framework/ComPointer.h"

namespace qm::test {

class LoadedModule {
public:
    bool Load(const std::string& path);
    // A new segment source filter (its IBaseFilter), through the class object.
    HRESULT CreateFilter(ComPointer<IBaseFilter>& filter);
    // The module's DllCanUnloadNow.
    HRESULT CanUnloadNow() const;

private:
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    using CanUnload = HRESULT(STDAPICALLTYPE*)();

    ModuleHandle module;
    GetClassObject getClassObject = nullptr;
    CanUnload canUnload = nullptr;
};

// Opens a recording in a filter through IFileSourceFilter::Load.
HRESULT LoadFile(IBaseFilter* filter, const std::string& path);

}  // namespace qm::test
