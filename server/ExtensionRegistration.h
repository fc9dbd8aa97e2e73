// The association of one list-file extension with the filter as its source
// filter, under HKEY_CLASSES_ROOT\Media Type\Extensions.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"
#include "server/RegistrationRecord.h"

namespace qm {

class ExtensionRegistration {
public:
    // A dot is put in front of an extension given without one; GUID_NULL
    // leaves the class id text empty, and then nothing is registered.
    ExtensionRegistration(const std::string& extension, const CLSID& classId);

    // Failures are not reported: the COM class and the mapper entry matter
    // more. Another program's "Source Filter" value is kept in the record
    // before it is replaced.
    void Register(const RegistrationRecord& record) const;
    // Only where the value is still ours: gives back the value the record
    // kept when its class is still registered, or else removes ours (and
    // the extension's key when nothing else is left in it).
    void Unregister(const RegistrationRecord& record) const;

    const std::string& Extension() const { return extension; }
    const std::string& ClsidText() const { return clsidText; }

private:
    // The record's name for this extension's replaced value.
    std::string RecordName() const;

    std::string extension;
    std::string clsidText;
};

}  // namespace qm
