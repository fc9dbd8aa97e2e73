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

void ExtensionRegistration::Register() const {
    if (clsidText.empty()) return;
    RegistryKey mediaType = RegistryKey::Create(HKEY_CLASSES_ROOT, kMediaType);
    RegistryKey extensions = mediaType.CreateSubKey(kExtensions);
    RegistryKey key = extensions.CreateSubKey(extension);
    key.SetString(kSourceFilter, clsidText);
    // The owners close innermost first as they leave scope.
}

void ExtensionRegistration::Unregister() const {
    // Opened, not created: unregistering writes nothing.
    RegistryKey mediaType = RegistryKey::Open(HKEY_CLASSES_ROOT, kMediaType);
    RegistryKey extensions = mediaType.OpenSubKey(kExtensions);
    extensions.DeleteSubKey(extension);
}

}  // namespace qm
