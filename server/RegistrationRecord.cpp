/*
 * Stores registration's findings as values of one registry key: a DWORD for each shared key that
 * was missing, a string for each value that was replaced. NoteMissingKeys has to run before
 * registration creates the shared keys, and DeleteCreatedKeys after unregistration has emptied
 * them. Remove comes last, because it closes the key the other methods read. If that key could not
 * be opened, those methods do nothing.
 */
#include "server/RegistrationRecord.h"

#include <utility>

namespace qm {

const char kRegistrationRecordKey[] = "SOFTWARE\\Quillmark\\Registration";

namespace {

const char kRecordParent[] = "SOFTWARE\\Quillmark";
const char kRecordLeaf[] = "Registration";

// The shared keys registration may have to create, parents before their
// children; the record names each "created ROOT\path".
struct SharedKey {
    HKEY root;
    const char* rootName;
    const char* path;
};
const SharedKey kSharedKeys[] = {
    {HKEY_CLASSES_ROOT, "HKCR", "Media Type"},
    {HKEY_CLASSES_ROOT, "HKCR", "Media Type\\Extensions"},
    {HKEY_LOCAL_MACHINE, "HKLM", "SOFTWARE\\Microsoft\\Multimedia"},
    {HKEY_LOCAL_MACHINE, "HKLM", "SOFTWARE\\Microsoft\\Multimedia\\WMPlayer"},
    {HKEY_LOCAL_MACHINE, "HKLM", "SOFTWARE\\Microsoft\\Multimedia\\WMPlayer\\Extensions"},
    {HKEY_LOCAL_MACHINE, "HKLM", "SOFTWARE\\Microsoft\\Windows Media Foundation"},
    {HKEY_LOCAL_MACHINE, "HKLM", "SOFTWARE\\Microsoft\\Windows Media Foundation\\ByteStreamHandlers"},
};

// The first entry gives "created HKCR\Media Type". Value names, unlike key names, may contain
// backslashes, so the whole path fits in one name.
std::string CreatedName(const SharedKey& shared) {
    return std::string("created ") + shared.rootName + "\\" + shared.path;
}
std::string ReplacedName(const std::string& name) { return "replaced " + name; }

bool KeyExists(HKEY root, const std::string& path) { return RegistryKey::Open(root, path, KEY_READ).IsOpen(); }

// Deletes root's key at path when nothing is left in it.
void DeleteIfEmpty(HKEY root, const std::string& path) {
    // "Media Type\Extensions" splits into the parent "Media Type" and the leaf "Extensions".
    // "Media Type" has no backslash, so its parent path is empty and it is deleted directly under
    // the borrowed root.
    const size_t slash = path.rfind('\\');
    const std::string parentPath = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    bool empty;
    {
        RegistryKey key = RegistryKey::Open(root, path, KEY_READ);
        empty = key.IsOpen() && key.IsEmpty();
    }
    if (!empty) return;
    if (parentPath.empty()) {
        RegistryKey::Borrow(root).DeleteSubKey(leaf);
    } else {
        RegistryKey parent = RegistryKey::Open(root, parentPath);
        if (parent.IsOpen()) parent.DeleteSubKey(leaf);
    }
}

}  // namespace

RegistrationRecord RegistrationRecord::ForRegistering() {
    return RegistrationRecord(RegistryKey::Create(HKEY_LOCAL_MACHINE, kRegistrationRecordKey));
}

RegistrationRecord RegistrationRecord::ForUnregistering() {
    return RegistrationRecord(RegistryKey::Open(HKEY_LOCAL_MACHINE, kRegistrationRecordKey));
}

void RegistrationRecord::NoteMissingKeys() const {
    if (!key.IsOpen()) return;
    // Writes only the value 1 and clears nothing: on a second registration the keys exist, and the
    // notes from the first are left as they are.
    for (const SharedKey& shared : kSharedKeys)
        if (!KeyExists(shared.root, shared.path)) key.SetDword(CreatedName(shared), 1);
}

void RegistrationRecord::DeleteCreatedKeys() const {
    if (!key.IsOpen()) return;
    const size_t count = sizeof(kSharedKeys) / sizeof(kSharedKeys[0]);
    // Tests and then decrements, so 7 entries give the indices 6 down to 0 without the unsigned
    // counter wrapping inside the loop. Children come before their parents this way; a parent
    // tested first would still hold its child and be kept.
    for (size_t i = count; i-- > 0;) {
        const SharedKey& shared = kSharedKeys[i];
        DWORD noted = 0;
        if (key.GetDword(CreatedName(shared), &noted) == ERROR_SUCCESS && noted != 0)
            DeleteIfEmpty(shared.root, shared.path);
    }
}

void RegistrationRecord::KeepReplaced(const std::string& name, const std::string& value) const {
    std::string kept;
    if (key.IsOpen() && !Replaced(name, &kept)) key.SetString(ReplacedName(name), value);
}

bool RegistrationRecord::Replaced(const std::string& name, std::string* value) const {
    return key.IsOpen() && key.GetString(ReplacedName(name), value) == ERROR_SUCCESS;
}

void RegistrationRecord::Remove() {
    // Closed first, so that the delete below takes effect at once and the parent can then be found
    // empty.
    key.Close();
    {
        RegistryKey parent = RegistryKey::Open(HKEY_LOCAL_MACHINE, kRecordParent);
        if (!parent.IsOpen()) return;
        parent.DeleteSubKey(kRecordLeaf);
    }
    DeleteIfEmpty(HKEY_LOCAL_MACHINE, kRecordParent);
}

}  // namespace qm
