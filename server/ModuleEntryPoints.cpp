// The module's load entry, class-object lookup and unload check.
#include <new>

#include "framework/ComObjectBase.h"
#include "server/ClassFactory.h"
#include "server/FactoryTemplate.h"
#include "server/ModuleCounters.h"

using namespace qm;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // Runs under the loader lock: nothing here waits or loads.
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        moduleHandle = instance;
        for (int i = 0; i < factoryTemplateCount; ++i)
            if (factoryTemplates[i].initRoutine != nullptr)
                factoryTemplates[i].initRoutine(TRUE, factoryTemplates[i].classId);
    } else if (reason == DLL_PROCESS_DETACH) {
        for (int i = 0; i < factoryTemplateCount; ++i)
            if (factoryTemplates[i].initRoutine != nullptr)
                factoryTemplates[i].initRoutine(FALSE, factoryTemplates[i].classId);
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID id, void** out) {
    // The interface is checked before the class is looked up.
    if (id != IID_IUnknown && id != IID_IClassFactory) {
        if (out != nullptr) *out = nullptr;
        return E_NOINTERFACE;
    }
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    for (int i = 0; i < factoryTemplateCount; ++i) {
        if (*factoryTemplates[i].classId != classId) continue;
        ClassFactory* factory = new (std::nothrow) ClassFactory(&factoryTemplates[i]);
        if (factory == nullptr) return E_OUTOFMEMORY;
        factory->AddRef();
        *out = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    // More unlocks than locks count as no lock.
    return serverLockCount > 0 || objectCount != 0 ? S_FALSE : S_OK;
}
