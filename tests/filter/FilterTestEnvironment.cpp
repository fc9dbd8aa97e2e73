/*
 * Turns two environment variables into the fixture folder and the module path, loads the module
 * and looks up its entry points; an unset variable reads as an empty string.
 */
#include "tests/filter/FilterTestEnvironment.h"

#include <cstdlib>

#include "framework/AnsiText.h"
#include "server/GuidText.h"

namespace qm::test {

namespace {
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
}  // namespace

std::string FixtureFolder() {
    std::string folder = Variable("QM_FILTER_FIXTURES");
    // An empty folder stays empty, since a lone backslash would mean the root of the current
    // drive.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::string ModulePath() { return Variable("QM_FILTER_MODULE"); }

ModuleHandle LoadModule() { return ModuleHandle(LoadLibraryA(ModulePath().c_str())); }

ModuleEntry EntryOf(HMODULE module, const char* name) {
    // Through void*: a function pointer of one signature is cast to another's.
    return reinterpret_cast<ModuleEntry>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring Wide(const std::string& text) { return FromAnsi(text.c_str()); }

std::string ClassIdText(const GUID& id) { return NarrowGuidText(id); }

}  // namespace qm::test
