#include "server/RegistrationOwner.h"

#include <string>

#include "platform/KernelHandle.h"
#include "platform/ModuleHandle.h"
#include "platform/WidePath.h"
#include "server/RegisterServer.h"
#include "server/RegisteredServer.h"

namespace qm {

const wchar_t kTakenOverRecord[] = L"taken-over-from.txt";

namespace {

const HRESULT kHeldElsewhere = HRESULT_FROM_WIN32(ERROR_ALREADY_REGISTERED);

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The record holds one path, in UTF-8.
HRESULT WriteRecord(const std::wstring& record, const std::wstring& path) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), &text[0], size, nullptr, nullptr);
    FileHandle file(
        CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    if (!WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size())
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

// False when the record is not there or names nothing.
bool ReadRecord(const std::wstring& record, std::wstring* path) {
    FileHandle file(CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // A path of the longest kind Windows has, in UTF-8.
    constexpr DWORD kLongest = 32768 * 3;
    std::string text(kLongest, '\0');
    DWORD read = 0;
    if (!ReadFile(file.Get(), &text[0], kLongest, &read, nullptr) || read == 0 || read == kLongest) return false;
    text.resize(read);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::wstring wide;
    if (text.empty() || !WideOfUtf8(text, &wide)) return false;
    *path = wide;
    return true;
}

// Registers the DLL at path as regsvr32 would: its own DllRegisterServer.
HRESULT RegisterOther(const std::wstring& path) {
    ModuleHandle module(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    using Entry = HRESULT(STDAPICALLTYPE*)();
    const Entry entry =
        reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module.Get(), "DllRegisterServer")));
    return entry != nullptr ? entry() : HRESULT_FROM_WIN32(GetLastError());
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// With owner's DLL holding the registration: where owner's record names
// self, it takes over self's record (or goes when self has none).
HRESULT HandRecordOn(const std::wstring& self, const std::wstring& owner, const std::wstring& record) {
    const std::wstring theirs = FolderOf(owner) + kTakenOverRecord;
    std::wstring named;
    if (!ReadRecord(theirs, &named) || !IsSameFile(named, self)) return S_OK;
    std::wstring mine;
    if (ReadRecord(record, &mine)) return WriteRecord(theirs, mine);
    return DeleteFileW(theirs.c_str()) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

}  // namespace

HRESULT AnswerInstallVerb(const wchar_t* verbText) {
    if (verbText == nullptr) return E_INVALIDARG;
    const std::wstring verb(verbText);
    const size_t colon = verb.find(L':');
    const std::wstring name = verb.substr(0, colon);
    const std::wstring record = colon == std::wstring::npos ? std::wstring() : verb.substr(colon + 1);
    std::wstring self;
    HRESULT hr = ModulePath(&self);
    if (FAILED(hr)) return hr;
    std::wstring owner;
    const bool registered = RegisteredServerPath(&owner);
    const bool ours = !registered || IsSameFile(owner, self);

    if (name == L"owner-self" && record.empty()) return ours ? S_OK : kHeldElsewhere;
    if (name == L"owner-free" && record.empty()) return ours || !FileExists(owner) ? S_OK : kHeldElsewhere;
    if (record.empty()) return E_INVALIDARG;
    if (name == L"take-over") return ours || !FileExists(owner) ? S_OK : WriteRecord(record, owner);
    if (name == L"give-back") {
        // A removal that found another DLL holding the registration (it took
        // it over since) leaves it there: that one gives back in its turn.
        if (!ours) {
            const HRESULT handed = HandRecordOn(self, owner, record);
            DeleteFileW(record.c_str());
            return handed;
        }
        std::wstring previous;
        const bool kept = ReadRecord(record, &previous);
        DeleteFileW(record.c_str());
        if (!kept || !FileExists(previous)) return S_OK;
        return RegisterOther(previous);
    }
    if (name == L"leave") return ours ? S_OK : HandRecordOn(self, owner, record);
    return E_INVALIDARG;
}

}  // namespace qm
