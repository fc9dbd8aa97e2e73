#include "tests/mediafoundation/MfTestSupport.h"

#include <cstdio>
#include <cstdlib>

#include <mferror.h>

namespace qm::test {

std::string MfFixtureFolder() {
    const char* folder = std::getenv("QM_MF_FIXTURES");
    return folder != nullptr ? folder : "";
}

std::wstring MfFixture(const std::string& name) {
    // Names are UTF-8, so that a fixture may be in any language.
    const std::string path = MfFixtureFolder() + name;
    const int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], size);
    return wide;
}

std::vector<BYTE> FileBytes(const std::string& path) {
    std::vector<BYTE> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    BYTE buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

std::string ResultName(HRESULT hr) {
    struct Name {
        HRESULT hr;
        const char* name;
    };
    static const Name names[] = {
        {S_OK, "S_OK"},
        {E_FAIL, "E_FAIL"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_POINTER, "E_POINTER"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {MF_E_UNSUPPORTED_BYTESTREAM_TYPE, "MF_E_UNSUPPORTED_BYTESTREAM_TYPE"},
        {MF_E_OPERATION_CANCELLED, "MF_E_OPERATION_CANCELLED"},
        {MF_E_SHUTDOWN, "MF_E_SHUTDOWN"},
        {MF_E_INVALIDREQUEST, "MF_E_INVALIDREQUEST"},
    };
    for (const Name& entry : names)
        if (entry.hr == hr) return entry.name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

SignalingCallback::SignalingCallback()
    : ComObjectBase(nullptr), event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    InitializeCriticalSection(&lock);
}

SignalingCallback::~SignalingCallback() {
    for (IMFAsyncResult* result : results) result->Release();
    DeleteCriticalSection(&lock);
    CloseHandle(event);
}

HRESULT STDMETHODCALLTYPE SignalingCallback::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IMFAsyncCallback) return ReturnInterface(static_cast<IMFAsyncCallback*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

HRESULT STDMETHODCALLTYPE SignalingCallback::Invoke(IMFAsyncResult* result) {
    result->AddRef();
    EnterCriticalSection(&lock);
    results.push_back(result);
    LeaveCriticalSection(&lock);
    SetEvent(event);
    return S_OK;
}

bool SignalingCallback::Wait(size_t count, DWORD milliseconds) {
    DWORD deadline = GetTickCount() + milliseconds;
    for (;;) {
        EnterCriticalSection(&lock);
        size_t have = results.size();
        LeaveCriticalSection(&lock);
        if (have >= count) return true;
        DWORD now = GetTickCount();
        if (static_cast<LONG>(deadline - now) <= 0) return false;
        WaitForSingleObject(event, deadline - now);
    }
}

std::vector<ComPointer<IMFAsyncResult>> SignalingCallback::TakeResults() {
    EnterCriticalSection(&lock);
    std::vector<ComPointer<IMFAsyncResult>> taken;
    for (IMFAsyncResult* result : results) taken.emplace_back(result);
    results.clear();
    LeaveCriticalSection(&lock);
    return taken;
}

}  // namespace qm::test
