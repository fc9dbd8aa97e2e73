// IEnumPins over the pins of a FilterBase.
#pragma once

#include "platform/PlatformTypes.h"
#include "platform/PointerList.h"
#include "framework/ComPointer.h"
#include "framework/SelfCountedObject.h"

namespace qm {

class FilterBase;

// A plain COM object with a count of its own (SelfCountedObject). It keeps
// its filter alive. When the filter's pin list
// changes, Next starts again from the first pin but passes over the pins it
// has already handed out.
class PinEnumerator : public SelfCountedObject<IEnumPins, IID_IEnumPins> {
public:
    // With an enumerator to copy, takes over its cursor, snapshots and the
    // pins it handed out.
    PinEnumerator(FilterBase* filter, const PinEnumerator* copy);
    ~PinEnumerator() override;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override;

private:
    void Synchronise();

    LONG cursor;
    LONG pinCountSnapshot;
    ComPointer<FilterBase> sourceFilter;
    LONG versionSnapshot;
    PointerList returnedPins;
};

}  // namespace qm
