#include "framework/ComObjectBase.h"

#include <gtest/gtest.h>

#include "framework/ComPointer.h"
#include "tests/com/support/ComTest.h"
#include "tests/com/support/CountingUnknown.h"

namespace qm::test {
namespace {

// A counted object with one published interface.
class Thing : public ComObjectBase, public IPersist {
public:
    Thing(IUnknown* outer, bool* destroyedFlag) : ComObjectBase(outer), destroyed(destroyedFlag) {}
    ~Thing() override {
        if (destroyed != nullptr) *destroyed = true;
    }

    QM_DELEGATING_UNKNOWN
    HRESULT STDMETHODCALLTYPE OwnQueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (id == IID_IPersist) return ReturnInterface(static_cast<IPersist*>(this), out);
        return ComObjectBase::OwnQueryInterface(id, out);
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override {
        *out = GUID_NULL;
        return S_OK;
    }

private:
    bool* destroyed;
};

using ComObjectBaseTest = ComTest;

TEST_F(ComObjectBaseTest, StandAloneObjectAnswersItsOwnUnknownAndCounts) {
    bool destroyed = false;
    auto* thing = new Thing(nullptr, &destroyed);
    EXPECT_EQ(thing->ReferenceCount(), 0);
    EXPECT_EQ(thing->Owner(), thing->NonDelegatingUnknown());

    ComPointer<IPersist> persist;
    ASSERT_HR(S_OK, thing->OwnQueryInterface(IID_IPersist, persist.ReceiveVoid()));
    EXPECT_EQ(thing->ReferenceCount(), 1);

    IUnknown* unknown = nullptr;
    ASSERT_HR(S_OK, persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(unknown, thing->NonDelegatingUnknown());
    EXPECT_EQ(thing->ReferenceCount(), 2);
    // By hand: the counts AddRef and Release answer are what is tested.
    EXPECT_EQ(unknown->AddRef(), 3u);
    EXPECT_EQ(unknown->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);

    // The last reference destroys the object and reports 0.
    EXPECT_EQ(persist->Release(), 0u);
    persist.Detach();
    EXPECT_TRUE(destroyed);
}

TEST_F(ComObjectBaseTest, AggregatedObjectSendsItsUnknownToTheOuterObject) {
    CountingUnknown outer;
    bool destroyed = false;
    auto* thing = new Thing(&outer, &destroyed);
    EXPECT_EQ(thing->Owner(), &outer);

    // What the outer object keeps: the inner, non-delegating IUnknown.
    IUnknown* inner = nullptr;
    ASSERT_HR(S_OK, thing->OwnQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)));
    EXPECT_EQ(inner, thing->NonDelegatingUnknown());
    EXPECT_EQ(thing->ReferenceCount(), 1);

    IPersist* persist = nullptr;
    ASSERT_HR(S_OK, inner->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)));
    // ReturnInterface added its reference through the interface, which is the outer one.
    EXPECT_EQ(outer.references, 2);
    EXPECT_EQ(thing->ReferenceCount(), 1);

    void* any = nullptr;
    EXPECT_HR(E_NOINTERFACE, persist->QueryInterface(IID_IPersist, &any));  // outer knows none
    EXPECT_EQ(outer.queries, 1);
    // By hand: what is tested is where the interface's own calls go.
    persist->AddRef();
    EXPECT_EQ(outer.references, 3);
    persist->Release();
    persist->Release();
    EXPECT_EQ(outer.references, 1);
    EXPECT_EQ(thing->ReferenceCount(), 1);

    EXPECT_EQ(inner->Release(), 0u) << "the outer object's reference was the last";
    EXPECT_TRUE(destroyed);
}

TEST_F(ComObjectBaseTest, UnknownIdsAndNullOutPointers) {
    auto* thing = new Thing(nullptr, nullptr);
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_HR(E_NOINTERFACE, thing->OwnQueryInterface(IID_IBaseFilter, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_HR(E_POINTER, thing->OwnQueryInterface(IID_IUnknown, nullptr));
    EXPECT_HR(E_POINTER, thing->OwnQueryInterface(IID_IPersist, nullptr));
    EXPECT_HR(E_POINTER, ComObjectBase::ReturnInterface(thing->NonDelegatingUnknown(), nullptr));
    EXPECT_EQ(thing->ReferenceCount(), 0);
    // Not yet handed out: deleted directly, as a failed construction would be.
    delete thing;
}

TEST_F(ComObjectBaseTest, ObjectCountFollowsLiveObjects) {
    ComPointer<IPersist> things[3];
    for (int i = 0; i < 3; ++i) {
        auto* thing = new Thing(nullptr, nullptr);
        EXPECT_EQ(objectCount, i + 1);
        thing->OwnQueryInterface(IID_IPersist, things[i].ReceiveVoid());
    }
    for (int i = 0; i < 3; ++i) {
        things[i].Reset();
        EXPECT_EQ(objectCount, 2 - i);
    }
}

}  // namespace
}  // namespace qm::test
