// Registration where the second-generation filter mapper cannot be created:
// its class is pointed at a module that does not exist for the time of the
// registration, so the module registers through the first-generation mapper,
// filter, pin and pin type one by one. Run in a fresh prefix, before the
// module is registered there.
#include <windows.h>
#include <dshow.h>
#include <gtest/gtest.h>
#include <uuids.h>

#include <string>

#include "quillmark/QuillmarkGuids.h"
#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "framework/TaskMemory.h"
#include "server/RegistryKey.h"
#include "tests/filter/FilterTestEnvironment.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {
namespace {

// Points the class of the second-generation mapper elsewhere, and back when it goes.
class MapperTwoHidden {
public:
    MapperTwoHidden()
        : key(RegistryKey::Open(HKEY_CLASSES_ROOT, "CLSID\\" + ClassIdText(CLSID_FilterMapper2) + "\\InprocServer32")) {
        if (key.IsOpen() && key.GetString("", &saved) == ERROR_SUCCESS)
            hidden = key.SetString("", "qm-no-such-module.dll") == ERROR_SUCCESS;
    }
    ~MapperTwoHidden() {
        if (hidden) key.SetString("", saved);
    }
    bool Hidden() const { return hidden; }

private:
    RegistryKey key;
    std::string saved;
    bool hidden = false;
};

// Whether the first-generation mapper lists this filter as a source of
// stream bytes of the AVI subtype, under its name.
bool ListedByMapperOne() {
    ComPointer<IFilterMapper> mapper;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                     mapper.ReceiveVoid()));
    if (!mapper) return false;
    ComPointer<IEnumRegFilters> found;
    EXPECT_HR(S_OK, mapper->EnumMatchingFilters(found.Receive(), MERIT_DO_NOT_USE, FALSE, GUID_NULL, GUID_NULL, FALSE,
                                                TRUE, MEDIATYPE_Stream, MEDIASUBTYPE_Avi));
    if (!found) return false;
    bool listed = false;
    TaskMemory<REGFILTER> filter;
    ULONG count = 0;
    while (found->Next(1, filter.Receive(), &count) == S_OK && count == 1) {
        if (filter->Clsid == CLSID_SegmentSourceFilter) {
            listed = true;
            EXPECT_STREQ(filter->Name, L"Quillmark");
        }
    }
    return listed;
}

TEST(MapperFallback, RegistersThroughTheFirstGenerationMapper) {
    ComApartment apartment;
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    ModuleHandle module = LoadModule();
    ASSERT_TRUE(module) << "QM_FILTER_MODULE: " << ModulePath();
    ModuleEntry doRegister = EntryOf(module.Get(), "DllRegisterServer");
    ModuleEntry doUnregister = EntryOf(module.Get(), "DllUnregisterServer");
    ASSERT_NE(doRegister, nullptr);
    ASSERT_NE(doUnregister, nullptr);
    {
        MapperTwoHidden hidden;
        ASSERT_TRUE(hidden.Hidden());
        ComPointer<IFilterMapper2> mapper2;
        ASSERT_TRUE(FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                            mapper2.ReceiveVoid())))
            << "the second-generation mapper is out of reach";
        EXPECT_HR(S_OK, doRegister());
    }
    EXPECT_TRUE(ListedByMapperOne()) << "filter, pin and type registered one by one";
    {
        MapperTwoHidden hidden;
        EXPECT_HR(S_OK, doUnregister());
    }
    EXPECT_FALSE(ListedByMapperOne());
}

}  // namespace
}  // namespace qm::test
