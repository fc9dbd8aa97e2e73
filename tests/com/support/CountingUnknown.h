// An IUnknown that only counts its references, for checking who holds one.
// It lives on the stack of the test; nothing deletes it.
#pragma once

#include "platform/PlatformTypes.h"

namespace qm::test {

class CountingUnknown : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        ++queries;
        if (id == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }

    long references = 1;
    long queries = 0;
};

}  // namespace qm::test
