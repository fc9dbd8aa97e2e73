// The module's two registration exports.
#include "quillmark/QuillmarkGuids.h"
#include "server/ExtensionRegistration.h"
#include "server/ListFileTypeRegistration.h"
#include "server/RegisterServer.h"
#include "server/RegisteredServer.h"
#include "server/RegistrationOwner.h"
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
    std::wstring path;
    const HRESULT found = ModulePath(&path);
    if (FAILED(found)) return found;
    // Another installation's registration (another folder, the installer's
    // files) is that one's to remove: nothing of it is touched here.
    std::wstring registered;
    if (RegisteredServerPath(&registered) && !IsSameFile(registered, path)) return S_FALSE;
    RegistrationRecord record = RegistrationRecord::ForUnregistering();
    for (const char* extension : kListExtensions)
        ExtensionRegistration(extension, CLSID_SegmentSourceFilter).Unregister(record);
    std::wstring otherBitness;
    if (!OtherViewServerPath(&otherBitness)) otherBitness.clear();
    UnregisterListFileTypes(kListExtensions, kListExtensionCount, otherBitness);
    const HRESULT hr = RegisterServer(FALSE);
    // The byte stream handlers' and the player's keys are gone by now.
    record.DeleteCreatedKeys();
    record.Remove();
    return hr;
}

// "regsvr32 /n /i:VERB": install.cmd's questions of who holds the
// registration, and its hand-overs (server/RegistrationOwner.h).
STDAPI DllInstall(BOOL install, LPCWSTR commandLine) {
    if (!install) return E_INVALIDARG;
    return AnswerInstallVerb(commandLine);
}
