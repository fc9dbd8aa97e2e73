// What players and Explorer read to open a list file, besides the DirectShow
// extension key: the list file type (a ProgID with its description), each
// extension's OpenWithProgids entry and default type, and the media player's
// extension key (DirectShow runtime, playback allowed).
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm {

// The list file type's ProgID and its description.
extern const char kListProgId[];
extern const char kListTypeDescription[];
// Under HKEY_LOCAL_MACHINE: the media player's key of one extension.
std::string PlayerExtensionKey(const std::string& extension);
// The media player's values for the extensions: the DirectShow runtime, playback allowed.
constexpr DWORD kPlayerRuntimeDirectShow = 7;
constexpr DWORD kPlayerPermissionPlayback = 1;

// Writes the file type (its icon from the module at modulePath, and an open
// verb that plays a list in the system's media player where that player is
// installed) and, for each extension, its entries. Failures are not
// reported: as with the extension keys, the COM class and the mapper entry
// matter more.
void RegisterListFileTypes(const char* const* extensions, int count, const std::wstring& modulePath);
// The list icon's resource id in the module.
constexpr int kListIconResource = 101;

// Removes what registration wrote, and only where it is still ours: a value
// another program changed stays, as does a key that holds anything else.
// With the other bitness's module still registered (remainingModule, its
// path) the keys both views share stay, the file type's icon taken from it.
void UnregisterListFileTypes(const char* const* extensions, int count, const std::wstring& remainingModule);

}  // namespace qm
