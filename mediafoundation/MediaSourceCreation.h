// One BeginCreateObject of the byte stream handler, start to finish, on
// Media Foundation work queue threads: read the list behind the URL, join it,
// wrap the joined file in a JoinedByteStream and have the system's source
// resolver make a media source of it; then report to the caller's callback.
// The object is also the cancel cookie and the object inside the caller's
// result.
#pragma once

#include <mfidl.h>
#include <propsys.h>

#include <memory>
#include <string>

#include "platform/CriticalSection.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"
#include "mediafoundation/MediaFoundationGuids.h"
#include "mediafoundation/MfPlatform.h"

namespace qm {

class MediaSourceCreation final : public ComObjectBase, public IMFAsyncCallback, public IObjectCreation {
public:
    // Queues the creation; *cookie (when asked for) gets the object.
    static HRESULT Begin(std::shared_ptr<const MfPlatform> platform, const wchar_t* url, IPropertyStore* properties,
                         IMFAsyncCallback* callback, IUnknown* state, IUnknown** cookie);

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;

    HRESULT STDMETHODCALLTYPE GetParameters(DWORD* flags, DWORD* queue) override;
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override;

    // The caller hears of MF_E_OPERATION_CANCELLED at once unless the
    // creation already finished; the resolver's own work runs to its end and
    // a source it makes then is shut down.
    void STDMETHODCALLTYPE Cancel() override;
    HRESULT STDMETHODCALLTYPE TakeSource(IUnknown** source) override;

private:
    enum class Step { load, resolve, finished };

    MediaSourceCreation(std::shared_ptr<const MfPlatform> platform, std::wstring url, IPropertyStore* properties);
    ~MediaSourceCreation() override;

    // Loads and joins the list and asks the resolver; S_OK once it is asked.
    HRESULT StartResolving();
    void EndResolving(IMFAsyncResult* result);
    // Reports hr to the caller, once.
    void Finish(HRESULT hr);

    std::shared_ptr<const MfPlatform> platform;
    const std::wstring url;
    ComPointer<IPropertyStore> properties;

    CriticalSection lock;
    // Guarded by lock:
    Step step = Step::load;
    bool cancelled = false;
    ComPointer<IMFAsyncResult> callerResult;  // holds this object; given up when reported
    ComPointer<IMFSourceResolver> resolver;
    ComPointer<IUnknown> source;
};

}  // namespace qm
