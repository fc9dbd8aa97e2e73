#include "server/ListFileTypeRegistration.h"

#include "server/DeleteKeyTree.h"
#include "server/RegisteredServer.h"
#include "server/RegistryKey.h"

namespace qm {

const char kListProgId[] = "Quillmark.SegmentList";
const char kListTypeDescription[] = "Segmented recording (Quillmark list)";

namespace {

const char kOpenWithProgids[] = "OpenWithProgids";
const char kRuntime[] = "Runtime";
const char kPermissions[] = "Permissions";
const char kDefaultIcon[] = "DefaultIcon";
const char kShellOpen[] = "shell\\open";
const char kOpenVerbName[] = "&Play";

// The system's media player of the module's own bitness, when it is there.
std::wstring MediaPlayerPath() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ExpandEnvironmentStringsW(L"%ProgramFiles%\\Windows Media Player\\wmplayer.exe", path, MAX_PATH);
    // On success the count includes the terminator. Above MAX_PATH it is the size needed, and the
    // buffer does not hold the whole path.
    if (n == 0 || n > MAX_PATH) return L"";
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return L"";
    return path;
}

// Also false when the key is not open or the value is missing or of another type, so callers then
// delete nothing.
bool HoldsString(const RegistryKey& key, const std::string& name, const std::string& text) {
    std::string found;
    return key.GetString(name, &found) == ERROR_SUCCESS && found == text;
}

bool HoldsDword(const RegistryKey& key, const std::string& name, DWORD value) {
    DWORD found = 0;
    return key.GetDword(name, &found) == ERROR_SUCCESS && found == value;
}

// Deletes parent's subkey name when nothing is left in it.
void DeleteIfEmpty(const RegistryKey& parent, const std::string& name) {
    bool empty;
    {
        // The handle must be closed before the delete: a key deleted while a handle is open
        // lingers until that handle closes.
        RegistryKey key = parent.OpenSubKey(name, KEY_READ);
        empty = key.IsOpen() && key.IsEmpty();
    }
    if (empty) parent.DeleteSubKey(name);
}

void RegisterExtension(const std::string& extension) {
    RegistryKey key = RegistryKey::Create(HKEY_CLASSES_ROOT, extension);
    // The type another program set for the extension stays its default.
    std::string current;
    if (key.GetString("", &current) != ERROR_SUCCESS || current.empty()) key.SetString("", kListProgId);
    // The ProgID is the value's name, which is the part Explorer reads; the text stays empty.
    key.CreateSubKey(kOpenWithProgids).SetString(kListProgId, "");

    RegistryKey player = RegistryKey::Create(HKEY_LOCAL_MACHINE, PlayerExtensionKey(extension));
    player.SetDword(kRuntime, kPlayerRuntimeDirectShow);
    player.SetDword(kPermissions, kPlayerPermissionPlayback);
}

// The extension's keys in HKEY_CLASSES_ROOT, which both registry views share.
void UnregisterSharedExtension(const std::string& extension) {
    {
        RegistryKey key = RegistryKey::Open(HKEY_CLASSES_ROOT, extension);
        if (key.IsOpen()) {
            {
                RegistryKey openWith = key.OpenSubKey(kOpenWithProgids);
                openWith.DeleteValue(kListProgId);
            }
            DeleteIfEmpty(key, kOpenWithProgids);
            if (HoldsString(key, "", kListProgId)) key.DeleteValue("");
        }
    }
    DeleteIfEmpty(RegistryKey::Borrow(HKEY_CLASSES_ROOT), extension);
}

// The media player's key, one in each view.
void UnregisterPlayerExtension(const std::string& extension) {
    const std::string playerKey = PlayerExtensionKey(extension);
    {
        RegistryKey player = RegistryKey::Open(HKEY_LOCAL_MACHINE, playerKey);
        if (HoldsDword(player, kRuntime, kPlayerRuntimeDirectShow)) player.DeleteValue(kRuntime);
        if (HoldsDword(player, kPermissions, kPlayerPermissionPlayback)) player.DeleteValue(kPermissions);
    }
    DeleteIfEmpty(RegistryKey::Borrow(HKEY_LOCAL_MACHINE), playerKey);
}

std::wstring IconValue(const std::wstring& modulePath) {
    return modulePath + L",-" + std::to_wstring(kListIconResource);
}

}  // namespace

std::string PlayerExtensionKey(const std::string& extension) {
    return "SOFTWARE\\Microsoft\\Multimedia\\WMPlayer\\Extensions\\" + extension;
}

void RegisterListFileTypes(const char* const* extensions, int count, const std::wstring& modulePath) {
    RegistryKey progId = RegistryKey::Create(HKEY_CLASSES_ROOT, kListProgId);
    progId.SetString("", kListTypeDescription);
    // The file type's key is one for both registry views: on 64-bit Windows
    // the 64-bit module's icon and player stay, whichever registers last.
    if (UnderWow64() && RegistryKey::Open(progId.Handle(), kDefaultIcon, KEY_READ).IsOpen()) {
        for (int i = 0; i < count; ++i) RegisterExtension(extensions[i]);
        return;
    }
    if (!modulePath.empty()) progId.CreateSubKey(kDefaultIcon).SetWideString("", IconValue(modulePath));
    // The media player opens a list through the filter, as the player key
    // below allows; without it installed a dead verb would only mislead.
    const std::wstring player = MediaPlayerPath();
    if (!player.empty()) {
        RegistryKey open = progId.CreateSubKey(kShellOpen);
        open.SetString("", kOpenVerbName);
        open.CreateSubKey("command").SetWideString("", L"\"" + player + L"\" \"%1\"");
    }
    for (int i = 0; i < count; ++i) RegisterExtension(extensions[i]);
}

void UnregisterListFileTypes(const char* const* extensions, int count, const std::wstring& remainingModule) {
    for (int i = 0; i < count; ++i) UnregisterPlayerExtension(extensions[i]);
    if (!remainingModule.empty()) {
        // The other bitness stays registered and keeps the shared keys; the
        // file type's icon is then taken from its module, which stays.
        RegistryKey icon = RegistryKey::Open(HKEY_CLASSES_ROOT, std::string(kListProgId) + "\\" + kDefaultIcon);
        std::wstring current;
        if (icon.GetWideString("", &current) == ERROR_SUCCESS && current != IconValue(remainingModule))
            icon.SetWideString("", IconValue(remainingModule));
        return;
    }
    for (int i = 0; i < count; ++i) UnregisterSharedExtension(extensions[i]);
    bool ours;
    {
        RegistryKey progId = RegistryKey::Open(HKEY_CLASSES_ROOT, kListProgId, KEY_READ);
        ours = HoldsString(progId, "", kListTypeDescription);
    }
    if (ours) DeleteKeyTree(HKEY_CLASSES_ROOT, kListProgId);
}

}  // namespace qm
