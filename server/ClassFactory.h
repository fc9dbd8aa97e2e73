// The class object COM gets from DllGetClassObject: makes objects of one
// template's class and takes the module's server locks.
#pragma once

#include "platform/PlatformTypes.h"
#include "server/FactoryTemplate.h"

namespace qm {

class ClassFactory final : public IClassFactory {
public:
    // Counts as a live object of the module from construction to destruction.
    explicit ClassFactory(const FactoryTemplate* factoryTemplate);
    ~ClassFactory();
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Aggregation only through IID_IUnknown; a failing IID destroys the new object.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** out) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    const FactoryTemplate* factoryTemplate;
    // Interlocked although one caller normally uses a factory: COM may hand a
    // "Both" class object to several threads.
    volatile LONG refCount = 0;
};

}  // namespace qm
