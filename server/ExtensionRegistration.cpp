/*
 * Points a file extension at the filter in the registry and undoes that later. The constructor
 * fixes the extension and the class id text, which both directions share. Register hands another
 * program's value to the record before overwriting it. Unregister asks the record first and looks
 * at the current value only when nothing was kept.
 */
#include "server/ExtensionRegistration.h"

#include "server/GuidText.h"
#include "server/RegistryKey.h"

namespace qm {

namespace {
const char kMediaType[] = "Media Type";
const char kExtensions[] = "Extensions";
const char kSourceFilter[] = "Source Filter";
}  // namespace

ExtensionRegistration::ExtensionRegistration(const std::string& text, const CLSID& classId)
    : extension(!text.empty() && text[0] == '.' ? text : "." + text),
      clsidText(classId == GUID_NULL ? std::string() : NarrowGuidText(classId)) {}

// For ".dzl" this gives ".dzl Source Filter". Register and Unregister must use the same name, or
// the kept value is not found again.
std::string ExtensionRegistration::RecordName() const { return extension + " " + kSourceFilter; }

void ExtensionRegistration::Register(const RegistrationRecord& record) const {
    if (clsidText.empty()) return;
    RegistryKey mediaType = RegistryKey::Create(HKEY_CLASSES_ROOT, kMediaType);
    RegistryKey extensions = mediaType.CreateSubKey(kExtensions);
    RegistryKey key = extensions.CreateSubKey(extension);
    std::string earlier;
    // Our own value, met when registering twice, is not recorded; otherwise unregistering would
    // give it back as if it were another program's.
    if (key.GetString(kSourceFilter, &earlier) == ERROR_SUCCESS && !earlier.empty() && earlier != clsidText)
        record.KeepReplaced(RecordName(), earlier);
    key.SetString(kSourceFilter, clsidText);
    // The owners close innermost first as they leave scope.
}

void ExtensionRegistration::Unregister(const RegistrationRecord& record) const {
    // Opened, not created: unregistering writes nothing but what it gives back.
    RegistryKey mediaType = RegistryKey::Open(HKEY_CLASSES_ROOT, kMediaType);
    RegistryKey extensions = mediaType.OpenSubKey(kExtensions);
    std::string earlier;
    if (record.Replaced(RecordName(), &earlier)) {
        // Created rather than opened, since the key may have gone in the meantime.
        RegistryKey key = extensions.CreateSubKey(extension);
        key.SetString(kSourceFilter, earlier);
        return;
    }
    std::string current;
    {
        // The inner scope closes this handle before the key is deleted below.
        RegistryKey key = extensions.OpenSubKey(extension, KEY_READ);
        if (!key.IsOpen()) return;
        // Another program's value, written after ours: its key stays.
        if (key.GetString(kSourceFilter, &current) == ERROR_SUCCESS && current != clsidText) return;
    }
    extensions.DeleteSubKey(extension);
}

}  // namespace qm
