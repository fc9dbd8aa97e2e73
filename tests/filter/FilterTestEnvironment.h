// Where the tests against the registered module find their inputs: the step
// that runs them makes the recordings natively, registers the module, and
// names both in the environment.
#pragma once

#include <string>

#include "platform/PlatformTypes.h"

namespace qm::test {

// QM_FILTER_FIXTURES: the folder of the recordings, with a trailing backslash.
std::string FixtureFolder();
// QM_FILTER_MODULE: the module's path, as given to regsvr32.
std::string ModulePath();

std::wstring Wide(const std::string& text);
// The registry text of a GUID, braced.
std::string ClassIdText(const GUID& id);

}  // namespace qm::test
