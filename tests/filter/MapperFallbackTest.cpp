// Registration where the second-generation filter mapper cannot be created:
// its class is pointed at a module that does not exist for the time of the
// registration, so the module registers through the first-generation mapper,
// filter, pin and pin type one by one. Run in a fresh prefix, before the
// module is registered there.
#include <string>

#include <gtest/gtest.h>

#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "quillmark/QuillmarkGuids.h"
#include "server/RegistryKey.h"
#include "tests/filter/FilterTestEnvironment.h"

#include <uuids.h>

namespace qm::test {
namespace {

using Entry = HRESULT(STDAPICALLTYPE*)();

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
    EXPECT_EQ(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                               mapper.ReceiveVoid()),
              S_OK);
    if (!mapper) return false;
    ComPointer<IEnumRegFilters> found;
    EXPECT_EQ(mapper->EnumMatchingFilters(found.Receive(), MERIT_DO_NOT_USE, FALSE, GUID_NULL, GUID_NULL, FALSE, TRUE,
                                          MEDIATYPE_Stream, MEDIASUBTYPE_Avi),
              S_OK);
    if (!found) return false;
    bool listed = false;
    REGFILTER* filter = nullptr;
    ULONG count = 0;
    while (found->Next(1, &filter, &count) == S_OK && count == 1) {
        if (filter->Clsid == CLSID_SegmentSourceFilter) {
            listed = true;
            EXPECT_STREQ(filter->Name, L"Quillmark");
        }
        CoTaskMemFree(filter);
    }
    return listed;
}

TEST(MapperFallback, RegistersThroughTheFirstGenerationMapper) {
    ComApartment apartment;
    ASSERT_TRUE(SUCCEEDED(apartment.Result()));
    HMODULE module = LoadLibraryA(ModulePath().c_str());
    ASSERT_NE(module, nullptr) << "QM_FILTER_MODULE: " << ModulePath();
    auto doRegister = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    auto doUnregister =
        reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllUnregisterServer")));
    ASSERT_NE(doRegister, nullptr);
    ASSERT_NE(doUnregister, nullptr);
    {
        MapperTwoHidden hidden;
        ASSERT_TRUE(hidden.Hidden());
        ComPointer<IFilterMapper2> mapper2;
        ASSERT_TRUE(FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                            mapper2.ReceiveVoid())))
            << "the second-generation mapper is out of reach";
        EXPECT_EQ(doRegister(), S_OK);
    }
    EXPECT_TRUE(ListedByMapperOne()) << "filter, pin and type registered one by one";
    {
        MapperTwoHidden hidden;
        EXPECT_EQ(doUnregister(), S_OK);
    }
    EXPECT_FALSE(ListedByMapperOne());
    FreeLibrary(module);
}

}  // namespace
}  // namespace qm::test
