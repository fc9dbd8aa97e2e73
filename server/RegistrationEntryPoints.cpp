// The module's two registration exports.
#include "quillmark/QuillmarkGuids.h"
#include "server/ExtensionRegistration.h"
#include "server/ListFileTypeRegistration.h"
#include "server/RegisterServer.h"
#include "server/RegistrationRecord.h"

using namespace qm;

namespace {
const char* const kListExtensions[] = {".dzl", ".mzl"};
constexpr int kListExtensionCount = sizeof(kListExtensions) / sizeof(kListExtensions[0]);
}  // namespace

STDAPI DllRegisterServer() {
    const RegistrationRecord record = RegistrationRecord::ForRegistering();
    record.NoteMissingKeys();
    for (const char* extension : kListExtensions)
        ExtensionRegistration(extension, CLSID_SegmentSourceFilter).Register(record);
    std::wstring path;
    ModulePath(&path);  // without it the list type has no icon; RegisterServer reports the failure
    RegisterListFileTypes(kListExtensions, kListExtensionCount, path);
    return RegisterServer(TRUE);
}

STDAPI DllUnregisterServer() {
    RegistrationRecord record = RegistrationRecord::ForUnregistering();
    for (const char* extension : kListExtensions)
        ExtensionRegistration(extension, CLSID_SegmentSourceFilter).Unregister(record);
    UnregisterListFileTypes(kListExtensions, kListExtensionCount);
    const HRESULT hr = RegisterServer(FALSE);
    // The byte stream handlers' and the player's keys are gone by now.
    record.DeleteCreatedKeys();
    record.Remove();
    return hr;
}
