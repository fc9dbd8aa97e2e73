// The module's two registration exports.
#include "server/ExtensionRegistration.h"
#include "server/QuillmarkGuids.h"
#include "server/RegisterServer.h"

using namespace qm;

namespace {
const char* const kListExtensions[] = {".dzl", ".mzl"};
}

STDAPI DllRegisterServer() {
    for (const char* extension : kListExtensions)
        ExtensionRegistration(extension, CLSID_SegmentSourceFilter).Register();
    return RegisterServer(TRUE);
}

STDAPI DllUnregisterServer() {
    for (const char* extension : kListExtensions)
        ExtensionRegistration(extension, CLSID_SegmentSourceFilter).Unregister();
    return RegisterServer(FALSE);
}
