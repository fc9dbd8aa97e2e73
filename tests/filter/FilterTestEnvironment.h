// Where the tests against the registered module find their inputs: the step
// that runs them makes the recordings natively, registers the module, and
// names both in the environment.
#pragma once

#include <string>

#include "platform/ModuleHandle.h"
#include "platform/PlatformTypes.h"

namespace qm::test {

// QM_FILTER_FIXTURES: the folder of the recordings, with a trailing backslash.
std::string FixtureFolder();
// QM_FILTER_MODULE: the module's path, as given to regsvr32.
std::string ModulePath();
// The module, loaded from ModulePath(); none when it cannot be loaded.
ModuleHandle LoadModule();
// An entry point of the module that takes nothing (DllRegisterServer,
// DllUnregisterServer); null when it has none of that name.
using ModuleEntry = HRESULT(STDAPICALLTYPE*)();
ModuleEntry EntryOf(HMODULE module, const char* name);

std::wstring Wide(const std::string& text);
// The registry text of a GUID, braced.
std::string ClassIdText(const GUID& id);

}  // namespace qm::test
