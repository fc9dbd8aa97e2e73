/*
 * Writes or deletes the registry keys through which COM finds the module's classes, walking the
 * template table and building each key's path from the class id.
 */
#include "server/ComClassRegistration.h"

#include <string>

#include "framework/AnsiText.h"
#include "server/DeleteKeyTree.h"
#include "server/FactoryTemplate.h"
#include "server/GuidText.h"
#include "server/RegistryKey.h"

namespace qm {

std::string ClassKeyName(const CLSID& classId) { return "CLSID\\" + ToAnsi(GuidText(classId).c_str()); }

HRESULT RegisterComClass(const CLSID& classId, const wchar_t* displayName, const wchar_t* modulePath,
                         const wchar_t* threadingModel, const wchar_t* serverKeyName) {
    RegistryKey classKey = RegistryKey::Create(HKEY_CLASSES_ROOT, ClassKeyName(classId));
    if (!classKey.IsOpen()) return HRESULT_FROM_WIN32(classKey.Status());
    LONG status = classKey.SetString("", ToAnsi(displayName));
    if (status == ERROR_SUCCESS) {
        RegistryKey serverKey = classKey.CreateSubKey(ToAnsi(serverKeyName));
        // A subkey that could not be created leaves its error here, and both writes below are
        // skipped.
        status = serverKey.Status();
        // Written wide, since a folder name may hold characters the ANSI code page lacks.
        if (status == ERROR_SUCCESS) status = serverKey.SetWideString("", modulePath);
        if (status == ERROR_SUCCESS) status = serverKey.SetString("ThreadingModel", ToAnsi(threadingModel));
    }
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT UnregisterComClass(const CLSID& classId) {
    // The result is dropped, so a key that cannot be deleted does not keep RegisterComClasses from
    // the classes after it.
    DeleteKeyTree(HKEY_CLASSES_ROOT, ClassKeyName(classId));
    return S_OK;
}

HRESULT RegisterComClasses(const wchar_t* modulePath, BOOL doRegister) {
    HRESULT hr = S_OK;
    for (int i = 0; i < factoryTemplateCount; ++i) {
        const FactoryTemplate& entry = factoryTemplates[i];
        hr = doRegister ? RegisterComClass(*entry.classId, entry.displayName, modulePath, L"Both", L"InprocServer32")
                        : UnregisterComClass(*entry.classId);
        // Only registering can stop here; classes written before the failing one stay registered.
        if (FAILED(hr)) break;
    }
    return hr;
}

}  // namespace qm
