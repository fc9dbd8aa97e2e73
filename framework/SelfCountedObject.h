// The IUnknown of a plain COM object with a count of its own: not
// aggregatable, not counted in objectCount, deleted with its last reference.
// It answers for IUnknown and for the one interface it implements.
#pragma once

#include "platform/PlatformTypes.h"
#include "framework/SingleInterfaceObject.h"

namespace qm {

template <typename Interface, const IID& interfaceId>
class SelfCountedObject : public SingleInterfaceObject<Interface, interfaceId> {
public:
    SelfCountedObject() = default;
    virtual ~SelfCountedObject() = default;
    SelfCountedObject(const SelfCountedObject&) = delete;
    SelfCountedObject& operator=(const SelfCountedObject&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG count = InterlockedDecrement(&refCount);
        if (count == 0) delete this;  // reference counting: the object owns itself
        return static_cast<ULONG>(count);
    }

private:
    volatile LONG refCount = 1;
};

}  // namespace qm
