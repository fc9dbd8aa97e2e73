// The module as COM uses it: quillmark.ax loaded from beside this program,
// its class object, the factory's rules, and the unload check, which is the
// only window onto the module's own counts.
#include <gtest/gtest.h>

#include <string>

#include "quillmark/QuillmarkGuids.h"
#include "platform/ModuleHandle.h"
#include "framework/ComPointer.h"
#include "source/ISegmentListLoad.h"
#include "tests/com/support/ComTest.h"
#include "tests/com/support/CountingUnknown.h"
#include "tests/support/HresultAssertions.h"

namespace qm {
namespace {

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

// The module next to the running test program, loaded for one test.
class LoadedModule {
public:
    // A failed load or lookup leaves a function pointer null instead of reporting here; Ready
    // tells the fixture.
    LoadedModule() {
        char path[MAX_PATH] = {};
        DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string folder(path, length);
        // Cuts the program's name but keeps the backslash: "C:\out\tests.exe" becomes "C:\out\".
        // The full path makes the loader take the module from this folder and not from its search
        // path.
        folder.resize(folder.find_last_of('\\') + 1);
        module.Reset(LoadLibraryA((folder + "quillmark.ax").c_str()));
        if (!module) return;
        // The step through void* avoids compiler warnings about casting between unlike function
        // types.
        getClassObject = reinterpret_cast<GetClassObjectFunction>(
            reinterpret_cast<void*>(GetProcAddress(module.Get(), "DllGetClassObject")));
        canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(
            reinterpret_cast<void*>(GetProcAddress(module.Get(), "DllCanUnloadNow")));
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool Ready() const { return getClassObject != nullptr && canUnloadNow != nullptr; }

    GetClassObjectFunction getClassObject = nullptr;
    CanUnloadNowFunction canUnloadNow = nullptr;

private:
    // Both function pointers point into this module and are valid only while it stays loaded.
    ModuleHandle module;
};

class ModuleTest : public test::ComTest {
protected:
    void SetUp() override {
        test::ComTest::SetUp();
        // Has to come before the next check, which already calls through one of the pointers.
        ASSERT_TRUE(module.Ready()) << "quillmark.ax with its undecorated exports beside the test program";
        ASSERT_HR(S_OK, module.canUnloadNow()) << "nothing alive at the start";
    }
    // Runs after the test body's local pointers have released their objects but before the module
    // member is destroyed, so the export can still be called and anything a test leaked shows
    // here.
    void TearDown() override {
        EXPECT_HR(S_OK, module.canUnloadNow()) << "every object of the module is gone";
        test::ComTest::TearDown();
    }

    ComPointer<IClassFactory> Factory() {
        ComPointer<IClassFactory> factory;
        // A non-fatal check, since fatal ones need a function returning void; on failure the
        // caller gets a null pointer.
        EXPECT_HR(S_OK, module.getClassObject(CLSID_SegmentSourceFilter, IID_IClassFactory, factory.ReceiveVoid()));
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
        // A non-null marker, never dereferenced: finding null after a failed call proves that the
        // call wrote the slot.
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        HRESULT hr = module.getClassObject(*c.classId, *c.id, c.nullOut ? nullptr : reinterpret_cast<void**>(&object));
        EXPECT_HR(c.expected, hr);
        // With a null out pointer, object still holds the marker, so it must be neither wrapped
        // nor compared.
        if (c.nullOut) continue;
        if (SUCCEEDED(hr)) {
            ASSERT_NE(object, nullptr);
            // The slot stays raw up to here: on failure it must have been set to null.
            ComPointer<IUnknown> factory(object);
            EXPECT_HR(S_FALSE, module.canUnloadNow()) << "an unreleased factory keeps the module";
            factory.Reset();
        } else {
            EXPECT_EQ(object, nullptr);
        }
        // Applies to the failed lookups too: a refusal must leave nothing counted.
        EXPECT_HR(S_OK, module.canUnloadNow());
    }
    // Every call hands out a factory of its own.
    ComPointer<IClassFactory> first = Factory(), second = Factory();
    // Both are alive at the same time, so different addresses mean two objects and not one address
    // used again.
    EXPECT_NE(first.Get(), second.Get());
    ComPointer<IUnknown> same;
    EXPECT_HR(S_OK, first->QueryInterface(IID_IUnknown, same.ReceiveVoid()));
    // COM identity: asking an object for IUnknown has to give the same pointer each time.
    EXPECT_EQ(same.Get(), static_cast<IUnknown*>(first.Get()));
    ComPointer<IUnknown> none;
    EXPECT_HR(E_NOINTERFACE, first->QueryInterface(IID_IPersist, none.ReceiveVoid()));
    EXPECT_HR(E_POINTER, first->QueryInterface(IID_IUnknown, nullptr));
}

TEST_F(ModuleTest, CreateInstanceRules) {
    ComPointer<IClassFactory> factory = Factory();
    {
        // The block releases the filter and everything obtained from it, leaving the factory as
        // the only live object.
        ComPointer<IBaseFilter> filter;
        ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReceiveVoid()));
        ComPointer<IEnumPins> pins;
        ASSERT_HR(S_OK, filter->EnumPins(pins.Receive()));
        IPin* each[2] = {};
        ULONG fetched = 0;
        // Two pins are asked for and one exists, so Next answers S_FALSE with a count of 1.
        EXPECT_HR(S_FALSE, pins->Next(2, each, &fetched));
        const ComPointer<IPin> firstPin(each[0]), secondPin(each[1]);  // what Next handed out, null or not
        EXPECT_EQ(fetched, 1u);
        ComPointer<IFileSourceFilter> source;
        EXPECT_HR(S_OK, filter->QueryInterface(IID_IFileSourceFilter, source.ReceiveVoid()));
        ComPointer<IUnknown> lists;
        EXPECT_HR(S_OK, filter->QueryInterface(IID_ISegmentListLoad, lists.ReceiveVoid()));
    }
    factory.Reset();
    EXPECT_HR(S_OK, module.canUnloadNow()) << "the filter and the factory are gone";
    factory = Factory();

    // An interface the filter lacks: nothing is handed out and the new filter is gone again.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    // A filter created and then left behind by this refusal would keep the module's count up and
    // fail the unload check in TearDown.
    EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&object)));
    EXPECT_EQ(object, nullptr);
    EXPECT_HR(E_POINTER, factory->CreateInstance(nullptr, IID_IBaseFilter, nullptr));

    // Aggregation only through IUnknown, and then the inner, non-delegating one.
    test::CountingUnknown outer;
    // The marker is set again because the refused call above left null in the slot.
    object = reinterpret_cast<IUnknown*>(1);
    EXPECT_HR(E_NOINTERFACE, factory->CreateInstance(&outer, IID_IFileSourceFilter, reinterpret_cast<void**>(&object)));
    EXPECT_EQ(object, nullptr);
    ComPointer<IUnknown> inner;
    ASSERT_HR(S_OK, factory->CreateInstance(&outer, IID_IUnknown, inner.ReceiveVoid()));
    EXPECT_NE(inner.Get(), static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.references, 1) << "the inner object's first reference is its own";
    ComPointer<IFileSourceFilter> source;
    // The request goes to the inner object directly; asking outer would not test what the filter
    // itself offers.
    ASSERT_HR(S_OK, inner->QueryInterface(IID_IFileSourceFilter, source.ReceiveVoid()));
    EXPECT_EQ(outer.references, 2) << "an interface of the inner object counts on the outer one";
    ComPointer<IUnknown> viaSource;
    ASSERT_HR(S_OK, source->QueryInterface(IID_IUnknown, viaSource.ReceiveVoid()));
    // Seen from outside, an aggregate is one object, so an inner interface must answer IUnknown
    // with the outer object's pointer.
    EXPECT_EQ(viaSource.Get(), static_cast<IUnknown*>(&outer));
    viaSource.Reset();
    // Released before inner: source counts on outer and does not keep the filter alive, so
    // dropping inner first would leave source dangling. With both gone the outer count falls back
    // from 2 to 1.
    source.Reset();
    EXPECT_EQ(outer.references, 1);
    factory.Reset();
    EXPECT_HR(S_FALSE, module.canUnloadNow()) << "the aggregated filter is alive";
    inner.Reset();
}

TEST_F(ModuleTest, ServerLocksAndLiveObjectsKeepTheModule) {
    ComPointer<IClassFactory> factory = Factory();
    // Two locks and one unlock leave a balance of 1, which must hold the module even after the
    // factory is released.
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_HR(S_FALSE, module.canUnloadNow()) << "one lock left";
    factory = Factory();
    // Undoes a lock taken through a factory that no longer exists, so the balance belongs to the
    // module and not to a factory. It is now 0, and only the live factory holds the module.
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    EXPECT_HR(S_FALSE, module.canUnloadNow()) << "the factory itself is alive";
    factory.Reset();
    EXPECT_HR(S_OK, module.canUnloadNow());

    // More unlocks than locks count as no lock.
    factory = Factory();
    // Takes the balance to -1, which must not be mistaken for a lock.
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    factory.Reset();
    EXPECT_HR(S_OK, module.canUnloadNow());
    factory = Factory();
    // The balance goes from -1 to 0. Had the extra unlock been cut off at 0, this lock would give
    // 1 and the next check would see S_FALSE. It also leaves the balance even for later tests.
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    factory.Reset();
    EXPECT_HR(S_OK, module.canUnloadNow()) << "the lock made up for the extra unlock";
}

}  // namespace
}  // namespace qm
