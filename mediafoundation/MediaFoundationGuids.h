// The private interfaces the handler's asynchronous results carry, each
// defined here once (C++17 inline variables). The handler's class is public:
// CLSID_SegmentByteStreamHandler comes from QuillmarkGuids.h.
#pragma once

#include <mfobjects.h>

#include "quillmark/QuillmarkGuids.h"
#include "platform/PlatformTypes.h"

namespace qm {

// {B04D2F61-7C3A-4E85-9F12-6A0E5D8C4B39}
inline constexpr GUID IID_IReadCompletion = {
    0xb04d2f61, 0x7c3a, 0x4e85, {0x9f, 0x12, 0x6a, 0x0e, 0x5d, 0x8c, 0x4b, 0x39}};

// {E7A93C25-1B64-4F0D-8E57-C3D19A2B6F40}
inline constexpr GUID IID_IObjectCreation = {
    0xe7a93c25, 0x1b64, 0x4f0d, {0x8e, 0x57, 0xc3, 0xd1, 0x9a, 0x2b, 0x6f, 0x40}};

// The object inside the result of one asynchronous read of a JoinedByteStream.
struct IReadCompletion : public IUnknown {
    virtual ULONG STDMETHODCALLTYPE BytesRead() = 0;
};

// The object inside the result of one BeginCreateObject, and its cancel cookie.
struct IObjectCreation : public IUnknown {
    virtual void STDMETHODCALLTYPE Cancel() = 0;
    // The media source once the creation succeeded; the reference goes to the caller.
    virtual HRESULT STDMETHODCALLTYPE TakeSource(IUnknown** source) = 0;
};

}  // namespace qm
