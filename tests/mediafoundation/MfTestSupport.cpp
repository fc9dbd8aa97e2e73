/*
 * Finds and reads the fixture files, and lets a test thread wait for asynchronous Media Foundation
 * results. SignalingCallback's Invoke stores a result under the lock before it sets the event, so
 * a woken Wait finds it in the count. A test calls Wait first and then TakeResults, which empties
 * the store.
 */
#include "tests/mediafoundation/MfTestSupport.h"

#include <mferror.h>

#include <cstdio>
#include <cstdlib>

#include "platform/HresultText.h"

namespace qm::test {

std::string MfFixtureFolder() {
    const char* folder = std::getenv("QM_MF_FIXTURES");
    return folder != nullptr ? folder : "";
}

std::wstring MfFixture(const std::string& name) {
    // Names are UTF-8, so that a fixture may be in any language.
    const std::string path = MfFixtureFolder() + name;
    // With a length of -1 the size includes the terminator: three ASCII letters give 4, and the
    // string is made 3 long. A failed conversion gives 0 and so an empty string.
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

SignalingCallback::SignalingCallback() : ComObjectBase(nullptr), event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    InitializeCriticalSection(&lock);
}

SignalingCallback::~SignalingCallback() { DeleteCriticalSection(&lock); }

HRESULT STDMETHODCALLTYPE SignalingCallback::OwnQueryInterface(REFIID id, void** out) {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IMFAsyncCallback) return ReturnInterface(static_cast<IMFAsyncCallback*>(this), out);
    return ComObjectBase::OwnQueryInterface(id, out);
}

HRESULT STDMETHODCALLTYPE SignalingCallback::Invoke(IMFAsyncResult* result) {
    EnterCriticalSection(&lock);
    results.push_back(ComPointer<IMFAsyncResult>::Share(result));
    LeaveCriticalSection(&lock);
    SetEvent(event.Get());
    return S_OK;
}

bool SignalingCallback::Wait(size_t count, DWORD milliseconds) {
    DWORD deadline = GetTickCount() + milliseconds;
    // The stored results are counted on every turn, because the event resets itself on a wake and
    // two quick Invokes may leave it set only once.
    for (;;) {
        EnterCriticalSection(&lock);
        size_t have = results.size();
        LeaveCriticalSection(&lock);
        if (have >= count) return true;
        DWORD now = GetTickCount();
        // The signed difference stays right when the tick count wraps: a deadline of 5 seen at
        // 0xFFFFFFFB leaves 10 ms.
        if (static_cast<LONG>(deadline - now) <= 0) return false;
        WaitForSingleObject(event.Get(), deadline - now);
    }
}

std::vector<ComPointer<IMFAsyncResult>> SignalingCallback::TakeResults() {
    EnterCriticalSection(&lock);
    std::vector<ComPointer<IMFAsyncResult>> taken;
    taken.swap(results);
    LeaveCriticalSection(&lock);
    return taken;
}

}  // namespace qm::test
