#include "server/ExtensionRegistration.h"

#include <ctype.h>
#include <string.h>

#include "server/GuidText.h"
#include "server/RegistryKey.h"

namespace qm {

namespace {
const char kMediaType[] = "Media Type";
const char kExtensions[] = "Extensions";
const char kSourceFilter[] = "Source Filter";

// A value worth giving back: a class id in its braced form whose class is
// still registered. A record cut or emptied, or a program removed since,
// would leave the extension with a source filter that cannot be created.
bool IsLiveClass(const std::string& text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != '-' : !isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return RegistryKey::Open(HKEY_CLASSES_ROOT, "CLSID\\" + text, KEY_READ).IsOpen();
}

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
    if (key.GetString(kSourceFilter, &earlier) == ERROR_SUCCESS && !earlier.empty() &&
        _stricmp(earlier.c_str(), clsidText.c_str()) != 0)
        record.KeepReplaced(RecordName(), earlier);
    key.SetString(kSourceFilter, clsidText);
    // The owners close innermost first as they leave scope.
}

void ExtensionRegistration::Unregister(const RegistrationRecord& record) const {
    // Opened, not created: unregistering writes nothing but what it gives back.
    RegistryKey mediaType = RegistryKey::Open(HKEY_CLASSES_ROOT, kMediaType);
    RegistryKey extensions = mediaType.OpenSubKey(kExtensions);
    bool empty;
    {
        RegistryKey key = extensions.OpenSubKey(extension);
        std::string current;
        if (key.GetString(kSourceFilter, &current) != ERROR_SUCCESS) return;
        // Another program's value, written after ours: it stays, and what
        // the record kept from before is older than that program's choice.
        if (_stricmp(current.c_str(), clsidText.c_str()) != 0) return;
        std::string earlier;
        if (record.Replaced(RecordName(), &earlier) && IsLiveClass(earlier)) {
            key.SetString(kSourceFilter, earlier);
            return;
        }
        key.DeleteValue(kSourceFilter);
        empty = key.IsEmpty();
    }
    // A key that holds anything else (a subkey, another value) stays.
    if (empty) extensions.DeleteSubKey(extension);
}

}  // namespace qm
