// The QueryInterface of a COM object that answers for IUnknown and for the
// one interface it implements; the deriving class counts (or does not).
#pragma once

#include "platform/PlatformTypes.h"

namespace qm {

template <typename Interface, const IID& interfaceId>
class SingleInterfaceObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (id != interfaceId && id != IID_IUnknown) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
};

}  // namespace qm
