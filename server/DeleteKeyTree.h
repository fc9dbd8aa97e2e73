// Deletes a registry key with every subkey below it.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm {

// E_FAIL for an empty name; S_OK when the key is absent or gone. When a key
// of the tree cannot be deleted (for lack of rights, say) the walk stops
// there with that failure instead of finding the survivor again and again.
HRESULT DeleteKeyTree(HKEY parent, const std::string& name);

// The walk itself, over any key type with the operations of RegistryKey
// (OpenSubKey, IsOpen, Status, FirstSubKeyName, DeleteSubKey, Close).
template <typename Key>
HRESULT DeleteKeyTreeUnder(const Key& parent, const std::string& name) {
    if (name.empty()) return E_FAIL;
    Key key = parent.OpenSubKey(name, MAXIMUM_ALLOWED);
    if (!key.IsOpen()) {
        // Absent: nothing to delete. Present but not openable: it survives.
        LONG status = key.Status();
        return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
    }
    std::string child;
    std::string previous;
    bool first = true;
    while (key.FirstSubKeyName(&child) == ERROR_SUCCESS) {
        // The same name at index 0 again: the last deletion left it in place.
        if (!first && child == previous) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        HRESULT hr = DeleteKeyTreeUnder(key, child);
        if (FAILED(hr)) return hr;
        previous = child;
        first = false;
    }
    key.Close();
    LONG status = parent.DeleteSubKey(name);
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

}  // namespace qm
