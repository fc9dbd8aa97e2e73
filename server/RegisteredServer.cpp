#include "server/RegisteredServer.h"

#include <wchar.h>

#include "quillmark/QuillmarkGuids.h"
#include "platform/KernelHandle.h"
#include "server/ComClassRegistration.h"
#include "server/GuidText.h"
#include "server/RegistryKey.h"

namespace qm {

namespace {

std::string ServerKeyName() { return ClassKeyName(CLSID_SegmentSourceFilter) + "\\InprocServer32"; }

bool ServerPathIn(HKEY root, const std::string& classes, REGSAM view, std::wstring* path) {
    RegistryKey key = RegistryKey::Open(root, classes + ServerKeyName(), KEY_READ | view);
    std::wstring found;
    if (key.GetWideString("", &found) != ERROR_SUCCESS || found.empty()) return false;
    *path = found;
    return true;
}

bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
    FileHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file && GetFileInformationByHandle(file.Get(), info);
}

}  // namespace

bool UnderWow64() {
    BOOL wow = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow) && wow;
}

bool RegisteredServerPath(std::wstring* path) { return ServerPathIn(HKEY_CLASSES_ROOT, "", 0, path); }

bool OtherViewServerPath(std::wstring* path) {
    REGSAM other;
    if (sizeof(void*) == 8)
        other = KEY_WOW64_32KEY;
    else if (UnderWow64())
        other = KEY_WOW64_64KEY;
    else
        return false;
    // The machine's classes, where registration by an administrator goes:
    // the merged root is not opened in another view everywhere.
    return ServerPathIn(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\", other, path);
}

bool IsSameFile(const std::wstring& path, const std::wstring& modulePath) {
    if (_wcsicmp(path.c_str(), modulePath.c_str()) == 0) return true;
    BY_HANDLE_FILE_INFORMATION one = {};
    BY_HANDLE_FILE_INFORMATION other = {};
    return FileIdentity(path, &one) && FileIdentity(modulePath, &other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

}  // namespace qm
