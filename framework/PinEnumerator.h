// IEnumPins over the pins of a FilterBase.
#pragma once

#include "framework/PointerList.h"
#include "platform/PlatformTypes.h"

namespace qm {

class FilterBase;

// A plain COM object with a count of its own: not aggregatable, not counted
// in objectCount. It keeps its filter alive. When the filter's pin list
// changes, Next starts again from the first pin but passes over the pins it
// has already handed out.
class PinEnumerator : public IEnumPins {
public:
    // With an enumerator to copy, takes over its cursor, snapshots and the
    // pins it handed out.
    PinEnumerator(FilterBase* filter, const PinEnumerator* copy);
    virtual ~PinEnumerator();
    PinEnumerator(const PinEnumerator&) = delete;
    PinEnumerator& operator=(const PinEnumerator&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override;

private:
    void Synchronise();

    LONG cursor;
    LONG pinCountSnapshot;
    FilterBase* sourceFilter;  // a reference held through its IBaseFilter
    LONG versionSnapshot;
    volatile LONG refCount = 1;
    PointerList returnedPins;
};

}  // namespace qm
