// What registration leaves in the registry and the filter mapper. The step
// runs these suites at fixed points: NeverRegistered in a fresh prefix,
// Registered after regsvr32 twice, PrepareUnregistration just before
// regsvr32 /u twice, Unregistered after it.
#include <windows.h>
#include <dshow.h>
#include <gtest/gtest.h>
#include <oleauto.h>
#include <uuids.h>

#include <string>

#include "quillmark/QuillmarkGuids.h"
#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "server/DeleteKeyTree.h"
#include "server/RegistryKey.h"
#include "tests/filter/FilterTestEnvironment.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {
namespace {

// Tests append subkeys to this path or use it bare; it is relative to HKEY_CLASSES_ROOT, as is the
// one below.
const std::string kClassKey = "CLSID\\" + ClassIdText(CLSID_SegmentSourceFilter);
const char kExtensions[] = "Media Type\\Extensions\\";
const char kSurvivor[] = "kept by another program";

// Gives "<absent>" when the key does not open or the value cannot be read, so a failed comparison
// shows that and a missing value is not taken for an empty one. An empty name asks for the key's
// default value.
std::string Value(const std::string& key, const std::string& name) {
    RegistryKey opened = RegistryKey::Open(HKEY_CLASSES_ROOT, key, KEY_READ);
    std::string text;
    if (!opened.IsOpen() || opened.GetString(name, &text) != ERROR_SUCCESS) return "<absent>";
    return text;
}

bool KeyExists(const std::string& key) { return RegistryKey::Open(HKEY_CLASSES_ROOT, key, KEY_READ).IsOpen(); }

// How many entries of the filter mapper offering stream bytes of the AVI
// subtype are this filter.
int MapperEntries() {
    ComPointer<IFilterMapper2> mapper;
    HRESULT hr =
        CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2, mapper.ReceiveVoid());
    EXPECT_HR(S_OK, hr);
    // A mapper that cannot be created or searched gives -1, which equals neither the 0 nor the 1
    // the tests expect, so a failure does not pass for an empty mapper.
    if (FAILED(hr)) return -1;
    const GUID output[2] = {MEDIATYPE_Stream, MEDIASUBTYPE_Avi};
    ComPointer<IEnumMoniker> found;
    // The count of 1 stands for one pair of major type and subtype, hence the two GUIDs in output.
    // MERIT_DO_NOT_USE is the lowest merit let through, so a filter registered with that merit is
    // still listed. The match is not exact, so other filters can turn up and the loop has to
    // compare class ids.
    hr = mapper->EnumMatchingFilters(found.Receive(), 0, FALSE, MERIT_DO_NOT_USE, FALSE, 0, nullptr, nullptr, nullptr,
                                     FALSE, TRUE, 1, output, nullptr, nullptr);
    EXPECT_HR(S_OK, hr);
    if (FAILED(hr)) return -1;
    int count = 0;
    ComPointer<IMoniker> moniker;
    const std::wstring ours = Wide(ClassIdText(CLSID_SegmentSourceFilter));
    while (found->Next(1, moniker.Receive(), nullptr) == S_OK) {
        ComPointer<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid()))) continue;
        VARIANT value;
        VariantInit(&value);
        // The type is checked before bstrVal is read, and case is ignored because the hex digits
        // of a class id may be written either way.
        if (SUCCEEDED(bag->Read(L"CLSID", &value, nullptr)) && value.vt == VT_BSTR &&
            _wcsicmp(value.bstrVal, ours.c_str()) == 0) {
            ++count;
            // Frees the class id's string before the variant is used again. It is then empty, so
            // if the second Read fails the type check below skips the name comparison.
            VariantClear(&value);
            VariantInit(&value);
            EXPECT_TRUE(SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)));
            if (value.vt == VT_BSTR) {
                EXPECT_STREQ(value.bstrVal, L"Quillmark");
            }
        }
        VariantClear(&value);
    }
    return count;
}

// Asks for IFileSourceFilter, so S_OK shows both that COM found the class and that the object
// offers this interface.
HRESULT CreateThroughCom() {
    ComPointer<IFileSourceFilter> source;
    return CoCreateInstance(CLSID_SegmentSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSourceFilter,
                            source.ReceiveVoid());
}

// The four aliases share this fixture but give four suite names, so each suite can be run by
// itself at its point in the step. The apartment is a member and so outlives the COM pointers
// local to a test body.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(apartment.Result())); }
    ComApartment apartment;
};

using NeverRegistered = RegistryTest;
using Registered = RegistryTest;
using PrepareUnregistration = RegistryTest;
using Unregistered = RegistryTest;

TEST_F(NeverRegistered, UnregisteringSucceedsAndLeavesNothing) {
    ASSERT_FALSE(ModulePath().empty()) << "QM_FILTER_MODULE names the module";
    ModuleHandle module = LoadModule();
    ASSERT_TRUE(module);
    ModuleEntry unregister = EntryOf(module.Get(), "DllUnregisterServer");
    ASSERT_NE(unregister, nullptr);
    // The entry point lies inside the module, so it is called before the handle is reset.
    EXPECT_HR(S_OK, unregister());
    module.Reset();
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_FALSE(KeyExists(std::string(kExtensions) + ".dzl"));
    EXPECT_FALSE(KeyExists(std::string(kExtensions) + ".mzl"));
    EXPECT_EQ(MapperEntries(), 0);
    // This is COM's code for a class without registration; a key that pointed to a module that
    // could not be loaded would fail with another code.
    EXPECT_HR(REGDB_E_CLASSNOTREG, CreateThroughCom());
}

TEST_F(Registered, TheComClassKey) {
    EXPECT_EQ(Value(kClassKey, ""), "Quillmark");
    std::string server = Value(kClassKey + "\\InprocServer32", "");
    EXPECT_EQ(_stricmp(server.c_str(), ModulePath().c_str()), 0)
        << server << " is the module's path as loaded: " << ModulePath();
    // With "Both", COM can create the filter directly in the caller's apartment, whether
    // single-threaded or multithreaded.
    EXPECT_EQ(Value(kClassKey + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_HR(S_OK, CreateThroughCom()) << "COM finds the module through the key";
}

TEST_F(Registered, TheTwoExtensionKeysNameTheFilter) {
    for (const char* extension : {".dzl", ".mzl"}) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(Value(std::string(kExtensions) + extension, "Source Filter"), ClassIdText(CLSID_SegmentSourceFilter));
    }
}

TEST_F(Registered, OneFilterMapperEntryForStreamBytesOfTheAviSubtype) {
    EXPECT_EQ(MapperEntries(), 1) << "registered twice: the entry was replaced, not doubled";
}

TEST_F(PrepareUnregistration, GiveTheDzlKeyASubkeyOfItsOwn) {
    // Only the .dzl key gets a subkey; .mzl stays as registered, so the Unregistered suite sees
    // both outcomes. Without this step its check for the surviving subkey fails.
    RegistryKey key = RegistryKey::Create(HKEY_CLASSES_ROOT, std::string(kExtensions) + ".dzl\\" + kSurvivor);
    ASSERT_TRUE(key.IsOpen());
}

TEST_F(Unregistered, EverythingIsGoneButAnExtensionKeyWithASubkey) {
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_HR(REGDB_E_CLASSNOTREG, CreateThroughCom());
    EXPECT_EQ(MapperEntries(), 0);
    EXPECT_FALSE(KeyExists(std::string(kExtensions) + ".mzl"));
    EXPECT_TRUE(KeyExists(std::string(kExtensions) + ".dzl\\" + kSurvivor))
        << "an extension key with a subkey of its own survives";
    // Removes the survivor together with its parent key, since NeverRegistered expects no .dzl key
    // if the suites run again in the same registry.
    EXPECT_HR(S_OK, DeleteKeyTree(HKEY_CLASSES_ROOT, std::string(kExtensions) + ".dzl"));
}

}  // namespace
}  // namespace qm::test
