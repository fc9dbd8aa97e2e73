// The association of one list-file extension with the filter as its source
// filter, under HKEY_CLASSES_ROOT\Media Type\Extensions.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm {

class ExtensionRegistration {
public:
    // A dot is put in front of an extension given without one; GUID_NULL
    // leaves the class id text empty, and then nothing is registered.
    ExtensionRegistration(const std::string& extension, const CLSID& classId);

    // Failures are not reported: the COM class and the mapper entry matter more.
    void Register() const;
    // Deletes the extension's key; a key with subkeys of its own survives.
    void Unregister() const;

    const std::string& Extension() const { return extension; }
    const std::string& ClsidText() const { return clsidText; }

private:
    std::string extension;
    std::string clsidText;
};

}  // namespace qm
