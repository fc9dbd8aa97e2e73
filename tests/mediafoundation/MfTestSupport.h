// What the Media Foundation tests share: where the step put the recordings,
// the joined bytes of a recording, a callback that signals an event, and
// HRESULT names for failure messages.
#pragma once

#include <windows.h>
#include <mfidl.h>

#include <string>
#include <vector>

#include "platform/KernelHandle.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"

namespace qm::test {

// QM_MF_FIXTURES: the folder of the recordings, with a trailing backslash.
std::string MfFixtureFolder();
std::wstring MfFixture(const std::string& name);
// A whole file's bytes; empty when it cannot be read.
std::vector<BYTE> FileBytes(const std::string& path);

// Signals its event on Invoke and keeps the result it was given.
class SignalingCallback final : public ComObjectBase, public IMFAsyncCallback {
public:
    SignalingCallback();
    ~SignalingCallback() override;
    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD* flags, DWORD* queue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override;

    // Whether count results arrived before the timeout.
    bool Wait(size_t count, DWORD milliseconds);
    // The results in the order they came, handed over: a result holds its
    // callback, so one kept here would keep both alive.
    std::vector<ComPointer<IMFAsyncResult>> TakeResults();

private:
    KernelHandle event;
    CRITICAL_SECTION lock;
    std::vector<ComPointer<IMFAsyncResult>> results;
};

}  // namespace qm::test
