// The module as COM uses it: quillmark.ax loaded from beside this program,
// its class object, the factory's rules, and the unload check, which is the
// only window onto the module's own counts.
#include <string>

#include <gtest/gtest.h>

#include "framework/ComPointer.h"
#include "quillmark/QuillmarkGuids.h"
#include "tests/com/support/ComTest.h"
#include "tests/com/support/CountingUnknown.h"

namespace qm {
namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

// The module next to the running test program, loaded for one test.
class LoadedModule {
public:
    LoadedModule() {
        char path[MAX_PATH] = {};
        DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string folder(path, length);
        folder.resize(folder.find_last_of('\\') + 1);
        module = LoadLibraryA((folder + "quillmark.ax").c_str());
        if (module == nullptr) return;
        getClassObject = reinterpret_cast<GetClassObjectFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
        canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
    }
    ~LoadedModule() {
        if (module != nullptr) FreeLibrary(module);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool Ready() const { return getClassObject != nullptr && canUnloadNow != nullptr; }

    GetClassObjectFunction getClassObject = nullptr;
    CanUnloadNowFunction canUnloadNow = nullptr;

private:
    HMODULE module = nullptr;
};

class ModuleTest : public test::ComTest {
protected:
    void SetUp() override {
        test::ComTest::SetUp();
        ASSERT_TRUE(module.Ready()) << "quillmark.ax with its undecorated exports beside the test program";
        ASSERT_EQ(module.canUnloadNow(), S_OK) << "nothing alive at the start";
    }
    void TearDown() override {
        EXPECT_EQ(module.canUnloadNow(), S_OK) << "every object of the module is gone";
        test::ComTest::TearDown();
    }

    ComPointer<IClassFactory> Factory() {
        ComPointer<IClassFactory> factory;
        EXPECT_EQ(module.getClassObject(CLSID_SegmentSourceFilter, IID_IClassFactory, factory.ReceiveVoid()), S_OK);
        return factory;
    }

    LoadedModule module;
};

TEST_F(ModuleTest, ClassObjectLookup) {
    const CLSID otherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const char* what;
        const CLSID* classId;
        const IID* id;
        bool nullOut;
        HRESULT expected;
    };
    const Case cases[] = {
        {"our class, IClassFactory", &CLSID_SegmentSourceFilter, &IID_IClassFactory, false, S_OK},
        {"our class, IUnknown", &CLSID_SegmentSourceFilter, &IID_IUnknown, false, S_OK},
        {"the interface is checked before the class", &otherClass, &IID_IPersist, false, E_NOINTERFACE},
        {"our class, another interface", &CLSID_SegmentSourceFilter, &IID_IPersist, false, E_NOINTERFACE},
        {"a class of nobody's", &otherClass, &IID_IUnknown, false, CLASS_E_CLASSNOTAVAILABLE},
        {"null out pointer", &CLSID_SegmentSourceFilter, &IID_IClassFactory, true, E_POINTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        HRESULT hr = module.getClassObject(*c.classId, *c.id, c.nullOut ? nullptr : reinterpret_cast<void**>(&object));
        EXPECT_EQ(hr, c.expected);
        if (c.nullOut) continue;
        if (SUCCEEDED(hr)) {
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "an unreleased factory keeps the module";
            object->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
        EXPECT_EQ(module.canUnloadNow(), S_OK);
    }
    // Every call hands out a factory of its own.
    ComPointer<IClassFactory> first = Factory(), second = Factory();
    EXPECT_NE(first.Get(), second.Get());
    ComPointer<IUnknown> same;
    EXPECT_EQ(first->QueryInterface(IID_IUnknown, same.ReceiveVoid()), S_OK);
    EXPECT_EQ(same.Get(), static_cast<IUnknown*>(first.Get()));
    ComPointer<IUnknown> none;
    EXPECT_EQ(first->QueryInterface(IID_IPersist, none.ReceiveVoid()), E_NOINTERFACE);
    EXPECT_EQ(first->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ModuleTest, CreateInstanceRules) {
    ComPointer<IClassFactory> factory = Factory();
    {
        ComPointer<IBaseFilter> filter;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
        ComPointer<IEnumPins> pins;
        ASSERT_EQ(filter->EnumPins(pins.Receive()), S_OK);
        IPin* each[2] = {};
        ULONG fetched = 0;
        EXPECT_EQ(pins->Next(2, each, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 1u);
        for (ULONG i = 0; i < fetched; ++i) each[i]->Release();
        ComPointer<IFileSourceFilter> source;
        EXPECT_EQ(filter->QueryInterface(IID_IFileSourceFilter, source.ReceiveVoid()), S_OK);
        ComPointer<IUnknown> lists;
        EXPECT_EQ(filter->QueryInterface(IID_ISegmentListLoad, lists.ReceiveVoid()), S_OK);
    }
    factory.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_OK) << "the filter and the factory are gone";
    factory = Factory();

    // An interface the filter lacks: nothing is handed out and the new filter is gone again.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&object)), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr), E_POINTER);

    // Aggregation only through IUnknown, and then the inner, non-delegating one.
    test::CountingUnknown outer;
    object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IFileSourceFilter, reinterpret_cast<void**>(&object)),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ComPointer<IUnknown> inner;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.ReceiveVoid()), S_OK);
    EXPECT_NE(inner.Get(), static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.references, 1) << "the inner object's first reference is its own";
    IFileSourceFilter* source = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)), S_OK);
    EXPECT_EQ(outer.references, 2) << "an interface of the inner object counts on the outer one";
    IUnknown* viaSource = nullptr;
    ASSERT_EQ(source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaSource)), S_OK);
    EXPECT_EQ(viaSource, static_cast<IUnknown*>(&outer));
    viaSource->Release();
    source->Release();
    EXPECT_EQ(outer.references, 1);
    factory.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "the aggregated filter is alive";
    inner.Reset();
}

TEST_F(ModuleTest, ServerLocksAndLiveObjectsKeepTheModule) {
    ComPointer<IClassFactory> factory = Factory();
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "one lock left";
    factory = Factory();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "the factory itself is alive";
    factory.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_OK);

    // More unlocks than locks count as no lock.
    factory = Factory();
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_OK);
    factory = Factory();
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_OK) << "the lock made up for the extra unlock";
}

}  // namespace
}  // namespace qm
