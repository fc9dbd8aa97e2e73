// IEnumMediaTypes over the types a PinBase proposes.
#pragma once

#include "platform/PlatformTypes.h"
#include "framework/ComPointer.h"
#include "framework/SelfCountedObject.h"

namespace qm {

class PinBase;

// A plain COM object with a count of its own (SelfCountedObject). It keeps
// its pin (and so the pin's filter) alive.
class MediaTypeEnumerator : public SelfCountedObject<IEnumMediaTypes, IID_IEnumMediaTypes> {
public:
    // With an enumerator to copy, takes over its cursor and snapshot.
    MediaTypeEnumerator(PinBase* pin, const MediaTypeEnumerator* copy);
    ~MediaTypeEnumerator() override;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override;

private:
    bool InSync() const;

    LONG cursor;
    ComPointer<PinBase> sourcePin;
    LONG versionSnapshot;
};

}  // namespace qm
