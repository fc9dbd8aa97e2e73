// One registry key handle: opened or created at construction, closed at
// destruction. Every registry call of the module goes through this class.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"
#include "platform/UniqueHandle.h"

namespace qm {

inline void CloseRegistryKey(HKEY key) { RegCloseKey(key); }

class RegistryKey {
public:
    // A handle owned elsewhere (a predefined root such as HKEY_CLASSES_ROOT,
    // or a key of the caller); it is never closed here.
    static RegistryKey Borrow(HKEY handle);
    // Creates the key, or opens it when present (KEY_ALL_ACCESS).
    static RegistryKey Create(HKEY parent, const std::string& name);
    static RegistryKey Open(HKEY parent, const std::string& name, REGSAM access = KEY_ALL_ACCESS);

    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;

    // A key that could not be opened or created holds no handle and is not used.
    bool IsOpen() const { return handle != nullptr; }
    // The Win32 code of the open or create: ERROR_SUCCESS when open.
    LONG Status() const { return status; }
    HKEY Handle() const { return handle; }

    RegistryKey CreateSubKey(const std::string& name) const { return Create(handle, name); }
    RegistryKey OpenSubKey(const std::string& name, REGSAM access = KEY_ALL_ACCESS) const {
        return Open(handle, name, access);
    }

    // A REG_SZ value, terminator included; an empty name is the default value.
    LONG SetString(const std::string& valueName, const std::string& text) const;
    // The same from wide text, which keeps a path in any language whole.
    LONG SetWideString(const std::string& valueName, const std::wstring& text) const;
    // The REG_SZ value's text; ERROR_FILE_NOT_FOUND when it is not there.
    LONG GetString(const std::string& valueName, std::string* text) const;
    // The same as wide text, for a path in any language.
    LONG GetWideString(const std::string& valueName, std::wstring* text) const;
    // A REG_DWORD value.
    LONG SetDword(const std::string& valueName, DWORD value) const;
    // The REG_DWORD value; ERROR_FILE_NOT_FOUND when it is not there,
    // ERROR_INVALID_DATA when it has another type.
    LONG GetDword(const std::string& valueName, DWORD* value) const;
    // Removes one value; ERROR_FILE_NOT_FOUND when it is not there.
    LONG DeleteValue(const std::string& valueName) const;
    // No subkey and no value, not even a default one (false when it cannot tell).
    bool IsEmpty() const;
    // The name of the subkey at index 0; ERROR_NO_MORE_ITEMS when there is none.
    LONG FirstSubKeyName(std::string* name) const;
    // Deletes one subkey that has no subkeys of its own.
    LONG DeleteSubKey(const std::string& name) const;

    void Close();

private:
    RegistryKey(HKEY key, LONG opened, bool closeAtEnd)
        : owned(closeAtEnd ? key : nullptr), handle(key), status(opened) {}

    // Set only for a key opened or created here; a borrowed one is not closed.
    UniqueHandle<HKEY, CloseRegistryKey> owned;
    HKEY handle;
    LONG status;
};

}  // namespace qm
