/*
 * Loads mfplat.dll at run time, looks up the functions the module calls, and starts asynchronous
 * work through them. Load hands out a platform only when every lookup succeeded, so holders call
 * the pointers without testing them. QueueWork then ties a caller's result to a queued work item.
 */
#include "mediafoundation/MfPlatform.h"

#include <new>

namespace qm {

namespace {

template <typename Function>
bool Find(HMODULE library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return *function != nullptr;
}

}  // namespace

std::shared_ptr<const MfPlatform> MfPlatform::Load(HRESULT* result) {
    ModuleHandle loaded(LoadLibraryW(L"mfplat.dll"));
    if (!loaded) {
        *result = HRESULT_FROM_WIN32(GetLastError());
        return nullptr;
    }
    // Taken before loaded is moved into the platform, because the lookups below still need the
    // handle.
    const HMODULE library = loaded.Get();
    // Without memory the constructor never runs and the module goes with loaded.
    std::shared_ptr<MfPlatform> platform(new (std::nothrow) MfPlatform(std::move(loaded)));
    if (!platform) {
        *result = E_OUTOFMEMORY;
        return nullptr;
    }
    // The chain stops at the first missing export; the partly filled platform is then dropped on
    // return.
    bool complete = Find(library, "MFCreateAttributes", &platform->CreateAttributes) &&
                    Find(library, "MFCreateAsyncResult", &platform->CreateAsyncResult) &&
                    Find(library, "MFInvokeCallback", &platform->InvokeCallback) &&
                    Find(library, "MFPutWorkItem", &platform->PutWorkItem) &&
                    Find(library, "MFCreateSourceResolver", &platform->CreateSourceResolver);
    if (!complete) {
        *result = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    *result = S_OK;
    return platform;
}

HRESULT MfPlatform::QueueWork(IUnknown* object, IMFAsyncCallback* work, IMFAsyncCallback* callback, IUnknown* state,
                              ComPointer<IMFAsyncResult>* result) const {
    HRESULT hr = CreateAsyncResult(object, callback, state, result->Receive());
    // The work item carries no state, which is how MediaSourceCreation::Invoke tells the queued
    // start from the resolver's completion, whose state is its marker.
    if (SUCCEEDED(hr)) hr = PutWorkItem(MFASYNC_CALLBACK_QUEUE_STANDARD, work, nullptr);
    // The result holds the object, which holds the result: not queued, the cycle ends here.
    if (FAILED(hr)) result->Reset();
    return hr;
}

}  // namespace qm
