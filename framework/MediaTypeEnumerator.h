// IEnumMediaTypes over the types a PinBase proposes.
#pragma once

#include "platform/PlatformTypes.h"

namespace qm {

class PinBase;

// A plain COM object with a count of its own: not aggregatable, not counted
// in objectCount. It keeps its pin (and so the pin's filter) alive.
class MediaTypeEnumerator : public IEnumMediaTypes {
public:
    // With an enumerator to copy, takes over its cursor and snapshot.
    MediaTypeEnumerator(PinBase* pin, const MediaTypeEnumerator* copy);
    virtual ~MediaTypeEnumerator();
    MediaTypeEnumerator(const MediaTypeEnumerator&) = delete;
    MediaTypeEnumerator& operator=(const MediaTypeEnumerator&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override;

private:
    bool InSync() const;

    LONG cursor;
    PinBase* sourcePin;  // a reference held through its IPin
    LONG versionSnapshot;
    volatile LONG refCount = 1;
};

}  // namespace qm
