/*
 * Writes or removes one value per list extension under the machine-wide handlers key, named by the
 * handler's class id and holding its description. Registering stops at the first failed write and
 * leaves the earlier ones in place; unregistering returns S_OK whatever it finds.
 */
#include "server/ByteStreamHandlerRegistration.h"

#include <string>

#include "mediafoundation/MediaFoundationGuids.h"
#include "server/GuidText.h"
#include "server/RegistryKey.h"

namespace qm {

namespace {

const char kHandlersKey[] = "Software\\Microsoft\\Windows Media Foundation\\ByteStreamHandlers";
const char* const kExtensions[] = {".dzl", ".mzl"};
const char kDescription[] = "Quillmark Byte Stream Handler";

}  // namespace

HRESULT RegisterByteStreamHandlers(BOOL doRegister) {
    const std::string classText = NarrowGuidText(CLSID_SegmentByteStreamHandler);
    if (doRegister) {
        RegistryKey handlers = RegistryKey::Create(HKEY_LOCAL_MACHINE, kHandlersKey);
        if (!handlers.IsOpen()) return HRESULT_FROM_WIN32(handlers.Status());
        for (const char* extension : kExtensions) {
            RegistryKey key = handlers.CreateSubKey(extension);
            LONG status = key.IsOpen() ? key.SetString(classText, kDescription) : key.Status();
            if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
        }
        return S_OK;
    }
    // Opened, not created: unregistering writes nothing, and another
    // handler's value under the same extension stays.
    RegistryKey handlers = RegistryKey::Open(HKEY_LOCAL_MACHINE, kHandlersKey);
    if (!handlers.IsOpen()) return S_OK;
    for (const char* extension : kExtensions) {
        bool empty;
        {
            // The inner scope lets go of this key before it is deleted through its parent, since
            // Windows keeps a deleted key until its last handle closes.
            RegistryKey key = handlers.OpenSubKey(extension);
            if (!key.IsOpen()) continue;
            key.DeleteValue(classText);
            // Asked after our value is deleted, so that a key which held nothing else counts as
            // empty.
            empty = key.IsEmpty();
        }
        if (empty) handlers.DeleteSubKey(extension);
    }
    return S_OK;
}

}  // namespace qm
