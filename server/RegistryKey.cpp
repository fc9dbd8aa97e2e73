#include "server/RegistryKey.h"

#include <string>
#include <utility>

namespace qm {

RegistryKey RegistryKey::Borrow(HKEY handle) { return RegistryKey(handle, ERROR_SUCCESS, false); }

RegistryKey RegistryKey::Create(HKEY parent, const std::string& name) {
    HKEY key = nullptr;
    // A parent that failed to open ends the chain here, before the registry is called.
    if (parent == nullptr) return RegistryKey(nullptr, ERROR_INVALID_HANDLE, false);
    LONG status = RegCreateKeyExA(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr);
    if (status != ERROR_SUCCESS) key = nullptr;
    return RegistryKey(key, status, true);
}

RegistryKey RegistryKey::Open(HKEY parent, const std::string& name, REGSAM access) {
    HKEY key = nullptr;
    if (parent == nullptr) return RegistryKey(nullptr, ERROR_INVALID_HANDLE, false);
    LONG status = RegOpenKeyExA(parent, name.c_str(), 0, access, &key);
    if (status != ERROR_SUCCESS) key = nullptr;
    return RegistryKey(key, status, true);
}

// The source's handle is set to null, so a key that was moved from answers like a closed one; its
// status is only copied.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : owned(std::move(other.owned)), handle(std::exchange(other.handle, nullptr)), status(other.status) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    // Without this test a self-move would exchange the handle with null and lose it.
    if (this != &other) {
        owned = std::move(other.owned);
        handle = std::exchange(other.handle, nullptr);
        status = other.status;
    }
    return *this;
}

// The handle goes null together with the owner, so later calls fail cleanly instead of using a
// closed handle. The status stays what it was.
void RegistryKey::Close() {
    owned.Reset();
    handle = nullptr;
}

LONG RegistryKey::SetString(const std::string& valueName, const std::string& text) const {
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    // The stored size counts the terminator: "abc" is written as 4 bytes.
    return RegSetValueExA(handle, valueName.empty() ? nullptr : valueName.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
}

LONG RegistryKey::SetWideString(const std::string& valueName, const std::wstring& text) const {
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    // Value names here are ASCII; widened byte by byte.
    const std::wstring name(valueName.begin(), valueName.end());
    // The size is in bytes, not characters: "abc" takes (3 + 1) * 2 = 8.
    return RegSetValueExW(handle, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

namespace {

// A REG_SZ value through the narrow or the wide query: the size first, then
// the text, without the terminators the writer stored.
template <typename Char, typename Query>
LONG QueryString(HKEY handle, const Char* name, Query query, std::basic_string<Char>* text) {
    DWORD type = 0;
    DWORD size = 0;
    LONG result = query(handle, name, nullptr, &type, nullptr, &size);
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_SZ) return ERROR_INVALID_DATA;
    std::basic_string<Char> buffer(size / sizeof(Char) + 1, Char(0));
    result = query(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&buffer[0]), &size);
    if (result != ERROR_SUCCESS) return result;
    buffer.resize(size / sizeof(Char));
    while (!buffer.empty() && buffer.back() == Char(0)) buffer.pop_back();
    *text = buffer;
    return ERROR_SUCCESS;
}

}  // namespace

LONG RegistryKey::GetString(const std::string& valueName, std::string* text) const {
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    return QueryString(handle, valueName.empty() ? nullptr : valueName.c_str(), RegQueryValueExA, text);
}

LONG RegistryKey::GetWideString(const std::string& valueName, std::wstring* text) const {
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    const std::wstring wideName(valueName.begin(), valueName.end());
    return QueryString(handle, wideName.empty() ? nullptr : wideName.c_str(), RegQueryValueExW, text);
}

LONG RegistryKey::SetDword(const std::string& valueName, DWORD value) const {
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    return RegSetValueExA(handle, valueName.empty() ? nullptr : valueName.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

LONG RegistryKey::GetDword(const std::string& valueName, DWORD* value) const {
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof(data);
    LONG result = RegQueryValueExA(handle, valueName.empty() ? nullptr : valueName.c_str(), nullptr, &type,
                                   reinterpret_cast<BYTE*>(&data), &size);
    // A value longer than 4 bytes does not fit and is reported like one of the wrong type; the
    // caller's variable changes only on success.
    if (result == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_DWORD || size != sizeof(data)) return ERROR_INVALID_DATA;
    *value = data;
    return ERROR_SUCCESS;
}

LONG RegistryKey::DeleteValue(const std::string& valueName) const {
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    return RegDeleteValueA(handle, valueName.empty() ? nullptr : valueName.c_str());
}

// A closed key or a failed query counts as not empty, so code that deletes empty keys leaves it in
// place. A default value that is set counts among the values.
bool RegistryKey::IsEmpty() const {
    if (handle == nullptr) return false;
    DWORD subKeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyA(handle, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subKeys == 0 && values == 0;
}

LONG RegistryKey::FirstSubKeyName(std::string* name) const {
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    char buffer[MAX_PATH] = {};
    // In: the buffer's size with the terminator. Out: the name's length without it. Key names have
    // at most 255 characters, so they fit.
    DWORD length = MAX_PATH;
    LONG result = RegEnumKeyExA(handle, 0, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_SUCCESS) name->assign(buffer, length);
    return result;
}

LONG RegistryKey::DeleteSubKey(const std::string& name) const {
    if (handle == nullptr) return ERROR_INVALID_HANDLE;
    // Values go with the key, but Windows refuses to delete a key that still has subkeys.
    return RegDeleteKeyA(handle, name.c_str());
}

}  // namespace qm
