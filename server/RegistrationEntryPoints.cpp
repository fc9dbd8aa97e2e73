// The module's two registration exports.
#include "server/ExtensionRegistration.h"
#include "server/ListFileTypeRegistration.h"
#include "quillmark/QuillmarkGuids.h"
#include "server/RegisterServer.h"

using namespace qm;

namespace {
const char* const kListExtensions[] = {".dzl", ".mzl"};
constexpr int kListExtensionCount = sizeof(kListExtensions) / sizeof(kListExtensions[0]);
}

STDAPI DllRegisterServer() {
    for (const char* extension : kListExtensions)
        ExtensionRegistration(extension, CLSID_SegmentSourceFilter).Register();
    RegisterListFileTypes(kListExtensions, kListExtensionCount);
    return RegisterServer(TRUE);
}

STDAPI DllUnregisterServer() {
    for (const char* extension : kListExtensions)
        ExtensionRegistration(extension, CLSID_SegmentSourceFilter).Unregister();
    UnregisterListFileTypes(kListExtensions, kListExtensionCount);
    return RegisterServer(FALSE);
}
