// What registration found before it wrote, kept for unregistration: the
// parent keys it had to create and another program's values it replaced.
// Unregistration then takes away only what registration brought and gives
// back what it replaced. The record is a key of the module's own under
// HKEY_LOCAL_MACHINE, in the registry view of the module's bitness.
#pragma once

#include <string>

#include "server/RegistryKey.h"

namespace qm {

extern const char kRegistrationRecordKey[];

class RegistrationRecord {
public:
    // Creates the record for registering; opens it, when present, for
    // unregistering (a module registered by an older build has none).
    static RegistrationRecord ForRegistering();
    static RegistrationRecord ForUnregistering();

    // Notes each shared parent key that is not there yet. Called before
    // registration creates any; a key noted once stays noted, so that a
    // second registration over the first forgets nothing.
    void NoteMissingKeys() const;
    // Deletes, deepest first, each noted key that holds nothing now.
    void DeleteCreatedKeys() const;

    // Keeps `value` as what `name` held before registration replaced it;
    // the first one kept stays (a second registration finds its own value).
    void KeepReplaced(const std::string& name, const std::string& value) const;
    // What `name` held before registration, when it held anything.
    bool Replaced(const std::string& name, std::string* value) const;

    // The record's key, and its parent when nothing else is left there.
    void Remove();

private:
    explicit RegistrationRecord(RegistryKey opened) : key(std::move(opened)) {}
    RegistryKey key;
};

}  // namespace qm
