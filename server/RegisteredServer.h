// Which file the filter's class is registered from: in the module's own
// registry view, and in the other bitness's view that 64-bit Windows keeps
// beside it. Unregistration asks before it removes anything, so that one
// installation never takes away another's registration, and the keys both
// bitnesses share stay while the other one is registered.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm {

// A 32-bit module on 64-bit Windows.
bool UnderWow64();

// The class's server path in the module's own view; false when it is not
// registered there.
bool RegisteredServerPath(std::wstring* path);
// The same in the other bitness's view; false where Windows has no other
// view (32-bit Windows) or the class is not registered in it.
bool OtherViewServerPath(std::wstring* path);

// Whether path names the file at modulePath: the same text but for case, or
// another name of the same file (a short name, another drive letter).
bool IsSameFile(const std::wstring& path, const std::wstring& modulePath);

}  // namespace qm
