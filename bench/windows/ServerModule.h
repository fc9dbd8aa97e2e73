// The filter's DLL loaded from a path, as an application that has not
// registered it would load it: its class object makes the filters.
#pragma once

#include <strmif.h>

#include <string>

#include "platform/ModuleHandle.h"
#include "platform/PlatformTypes.h"

namespace qm::bench {

class ServerModule {
public:
    explicit ServerModule(const std::string& path);

    bool IsLoaded() const { return static_cast<bool>(module); }
    HRESULT CreateFilter(REFCLSID classId, IBaseFilter** out);

private:
    // Freed with this object: every object made here must be gone by then.
    ModuleHandle module;
};

}  // namespace qm::bench
