// The filter's DLL loaded from a path, as an application that has not
// registered it would load it: its class object makes the filters.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

#include <strmif.h>

namespace qm::bench {

class ServerModule {
public:
    explicit ServerModule(const std::string& path);
    // Every object made here must be gone by then.
    ~ServerModule();
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    bool IsLoaded() const { return module != nullptr; }
    HRESULT CreateFilter(REFCLSID classId, IBaseFilter** out);

private:
    HMODULE module = nullptr;
};

}  // namespace qm::bench
