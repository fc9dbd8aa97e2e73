// The COM class key of each class the module serves:
// HKEY_CLASSES_ROOT\CLSID\{...} with its display name and InprocServer32.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm {

// Every class of the template table, in order; stops at the first failure.
HRESULT RegisterComClasses(const wchar_t* modulePath, BOOL doRegister);

// The Win32 code of the first failing write, as an HRESULT; S_OK otherwise.
HRESULT RegisterComClass(const CLSID& classId, const wchar_t* displayName, const wchar_t* modulePath,
                         const wchar_t* threadingModel, const wchar_t* serverKeyName);

// "CLSID\{...}", the class key's name under the classes root.
std::string ClassKeyName(const CLSID& classId);

// Removes the class key with everything below it; S_OK whatever happened.
HRESULT UnregisterComClass(const CLSID& classId);

}  // namespace qm
