// The Media Foundation byte stream handler of ".dzl" and ".mzl" segment
// lists: its media source is the one the system's resolver makes of the
// joined file, served by a JoinedByteStream.
#pragma once

#include <memory>

#include "framework/ComObjectBase.h"
#include "mediafoundation/ByteStreamHandlerInterface.h"
#include "mediafoundation/MfPlatform.h"

namespace qm {

class SegmentByteStreamHandler final : public ComObjectBase, public IMFByteStreamHandler {
public:
    // *result fails when the system has no Media Foundation platform.
    SegmentByteStreamHandler(IUnknown* outer, HRESULT* result);

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override;

    // The list is read through the URL (its folder is where the segments
    // are); the byte stream of the list file itself is not needed.
    HRESULT STDMETHODCALLTYPE BeginCreateObject(IMFByteStream* byteStream, LPCWSTR url, DWORD flags,
                                                IPropertyStore* properties, IUnknown** cancelCookie,
                                                IMFAsyncCallback* callback, IUnknown* state) override;
    // The cause of a failed creation is the result's status: the load's own
    // result for a list that cannot be used, as the filter's Load gives it.
    HRESULT STDMETHODCALLTYPE EndCreateObject(IMFAsyncResult* result, MF_OBJECT_TYPE* type, IUnknown** object) override;
    HRESULT STDMETHODCALLTYPE CancelObjectCreation(IUnknown* cancelCookie) override;
    HRESULT STDMETHODCALLTYPE GetMaxNumberOfBytesRequiredForResolution(QWORD* bytes) override;

private:
    std::shared_ptr<const MfPlatform> platform;
};

}  // namespace qm
