#include "server/DeleteKeyTree.h"

#include "server/RegistryKey.h"

namespace qm {

HRESULT DeleteKeyTree(HKEY parent, const std::string& name) {
    if (name.empty()) return E_FAIL;
    RegistryKey key = RegistryKey::Open(parent, name, MAXIMUM_ALLOWED);
    if (!key.IsOpen()) {
        // Absent: nothing to delete. Present but not openable: it survives.
        LONG status = key.Status();
        return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
    }
    std::string child;
    std::string previous;
    bool first = true;
    while (key.FirstSubKeyName(&child) == ERROR_SUCCESS) {
        // The same name at index 0 again means the last deletion left it in place.
        if (!first && child == previous) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        HRESULT hr = DeleteKeyTree(key.Handle(), child);
        if (FAILED(hr)) return hr;
        previous = child;
        first = false;
    }
    key.Close();
    LONG status = RegistryKey::Borrow(parent).DeleteSubKey(name);
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

}  // namespace qm
