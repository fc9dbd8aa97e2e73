// The few Media Foundation functions the module calls, found in mfplat.dll at
// run time. The module imports no Media Foundation DLL: where the system has
// none (editions shipped without the media features), the DirectShow filter
// still loads and only the byte stream handler is unavailable.
#pragma once

#include <mfapi.h>
#include <mfidl.h>

#include <memory>
#include <utility>

#include "platform/ModuleHandle.h"
#include "platform/PlatformTypes.h"
#include "framework/ComPointer.h"

namespace qm {

class MfPlatform {
public:
    // The loaded library, shared by every Media Foundation object of the
    // module; *result tells why there is none (the loader's error).
    static std::shared_ptr<const MfPlatform> Load(HRESULT* result);

    MfPlatform(const MfPlatform&) = delete;
    MfPlatform& operator=(const MfPlatform&) = delete;

    HRESULT(STDAPICALLTYPE* CreateAttributes)(IMFAttributes** attributes, UINT32 initialSize) = nullptr;
    HRESULT(STDAPICALLTYPE* CreateAsyncResult)
    (IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result) = nullptr;
    HRESULT(STDAPICALLTYPE* InvokeCallback)(IMFAsyncResult* result) = nullptr;
    HRESULT(STDAPICALLTYPE* PutWorkItem)(DWORD queue, IMFAsyncCallback* callback, IUnknown* state) = nullptr;
    HRESULT(STDAPICALLTYPE* CreateSourceResolver)(IMFSourceResolver** resolver) = nullptr;

    // Starts one piece of asynchronous work: *result becomes the caller's
    // result, carrying object, and work is queued on the standard work queue.
    // Whoever finishes the work reports *result and lets it go; when nothing
    // could be queued, it is let go here and the failure returned.
    HRESULT QueueWork(IUnknown* object, IMFAsyncCallback* work, IMFAsyncCallback* callback, IUnknown* state,
                      ComPointer<IMFAsyncResult>* result) const;

private:
    explicit MfPlatform(ModuleHandle&& loaded) : library(std::move(loaded)) {}

    ModuleHandle library;
};

}  // namespace qm
