/*
 * Runs the pin and media type enumerators of a test filter through their COM interfaces. Each test
 * starts from a filter with one output pin, takes enumerators from the filter or the pin, and
 * compares the result codes, the fetched counts and the objects placed. A changed list is
 * simulated by overriding the version that the filter or pin reports. Pins that Next places are
 * owned by a ComPointer or go through Adopt, and media types are freed as task memory, since
 * object counts and outstanding allocations are compared too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "framework/ComPointer.h"
#include "framework/MediaTypeEnumerator.h"
#include "framework/MediaTypeValue.h"
#include "framework/PinEnumerator.h"
#include "tests/com/support/ComTest.h"
#include "tests/com/support/TestFilter.h"
#include "tests/com/support/TestMediaTypes.h"

namespace qm::test {
namespace {

class EnumeratorTest : public ComTest {
protected:
    // The base set-up runs first and the base tear-down last, so the filter lives entirely inside
    // what ComTest prepares.
    void SetUp() override {
        ComTest::SetUp();
        filter = TestFilter::Create(holder);
        first = filter->AddPin(L"First", PINDIR_OUTPUT);
    }
    void TearDown() override {
        holder.Reset();
        ComTest::TearDown();
    }

    ComPointer<IEnumPins> Pins() {
        ComPointer<IEnumPins> pins;
        EXPECT_HR(S_OK, filter->EnumPins(pins.Receive()));
        return pins;
    }
    ComPointer<IEnumMediaTypes> Types(TestPin* pin) {
        ComPointer<IEnumMediaTypes> types;
        EXPECT_HR(S_OK, pin->EnumMediaTypes(types.Receive()));
        return types;
    }
    // Reads the count through holder, so it is meant for the time before holder is reset.
    ULONG FilterReferences() { return ReferenceCount(holder.Get()); }
    // Takes over the references Next placed.
    static std::vector<ComPointer<IPin>> Adopt(IPin* const* got, ULONG count) {
        std::vector<ComPointer<IPin>> owned;
        for (ULONG i = 0; i < count; ++i) owned.emplace_back(got[i]);
        return owned;
    }

    ComPointer<IBaseFilter> holder;
    // Plain pointers into what holder owns; they dangle once the last reference to the filter is
    // gone.
    TestFilter* filter = nullptr;
    TestPin* first = nullptr;
};

TEST_F(EnumeratorTest, PinsOneByOneAndAfterReset) {
    ComPointer<IEnumPins> pins = Pins();
    ComPointer<IPin> pin;
    // Starts at a value no call here would give, so the later 0 proves that Next wrote it even
    // when it placed nothing.
    ULONG fetched = 7;
    ASSERT_HR(S_OK, pins->Next(1, pin.Receive(), &fetched));
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(pin.Get(), first->AsPin());

    EXPECT_HR(S_FALSE, pins->Next(1, pin.Receive(), &fetched));
    EXPECT_EQ(fetched, 0u);

    EXPECT_HR(S_OK, pins->Reset());
    ASSERT_HR(S_OK, pins->Next(1, pin.Receive(), nullptr));
    EXPECT_EQ(pin.Get(), first->AsPin());
}

TEST_F(EnumeratorTest, PinCountsAndFetchedPointer) {
    ComPointer<IEnumPins> pins = Pins();
    IPin* got[2] = {};
    ULONG fetched = 7;
    // The fetched pointer may be null only when one item is asked for; with two, the caller could
    // not tell how many came. None of these refused or empty calls moves the position, so the
    // Next(2) below still finds the first pin.
    EXPECT_HR(E_INVALIDARG, pins->Next(2, got, nullptr));
    EXPECT_HR(E_POINTER, pins->Next(1, nullptr, &fetched));
    EXPECT_HR(S_FALSE, pins->Next(0, got, &fetched));
    EXPECT_EQ(fetched, 0u);
    ASSERT_HR(S_FALSE, pins->Next(2, got, &fetched));
    EXPECT_EQ(fetched, 1u);
    // The returned vector is dropped at once, which releases the pin.
    Adopt(got, fetched);

    EXPECT_HR(S_OK, pins->Reset());
    EXPECT_HR(S_OK, pins->Skip(1));
    EXPECT_HR(S_FALSE, pins->Skip(1));
    EXPECT_HR(S_OK, pins->Reset());
    // Read as signed, this count would be -1 and would pass as less than the one pin left.
    EXPECT_HR(S_FALSE, pins->Skip(0xFFFFFFFFu)) << "a huge count is compared unsigned";
    EXPECT_HR(S_OK, pins->Skip(0));
}

TEST_F(EnumeratorTest, CloneContinuesWhereTheOriginalIs) {
    ComPointer<IEnumPins> pins = Pins();
    ComPointer<IPin> pin;
    ASSERT_HR(S_OK, pins->Next(1, pin.Receive(), nullptr));
    ComPointer<IEnumPins> clone;
    EXPECT_HR(E_POINTER, pins->Clone(nullptr));
    ASSERT_HR(S_OK, pins->Clone(clone.Receive()));
    ULONG fetched = 7;
    // The only pin was taken before cloning, so a clone that started at the beginning would return
    // it here instead of S_FALSE.
    EXPECT_HR(S_FALSE, clone->Next(1, pin.Receive(), &fetched));
    EXPECT_EQ(fetched, 0u);
}

TEST_F(EnumeratorTest, ChangedPinListStartsAgainWithoutRepeats) {
    TestPin* second = filter->AddPin(L"Second", PINDIR_INPUT);
    ComPointer<IEnumPins> pins = Pins();
    IPin* got[2] = {};
    ASSERT_HR(S_OK, pins->Next(1, got, nullptr));
    Adopt(got, 1);

    // The pins stay the same two; just the reported version moves. Clone and Skip then refuse,
    // while Next brings the enumerator back in step by itself.
    filter->pinVersionOverride = 2;
    ComPointer<IEnumPins> clone;
    EXPECT_HR(VFW_E_ENUM_OUT_OF_SYNC, pins->Clone(clone.Receive()));
    EXPECT_EQ(clone.Get(), nullptr);
    EXPECT_HR(VFW_E_ENUM_OUT_OF_SYNC, pins->Skip(1));

    // Synchronised again: the first pin was handed out already.
    ULONG fetched = 0;
    // Next walks again from the first pin, passes over it as already handed out and places the
    // second: one of the two asked for, hence S_FALSE.
    ASSERT_HR(S_FALSE, pins->Next(2, got, &fetched));
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(got[0], second->AsPin());
    Adopt(got, fetched);
    EXPECT_HR(S_FALSE, pins->Skip(1)) << "in step with the new version";

    // Reset forgets what was handed out.
    EXPECT_HR(S_OK, pins->Reset());
    ASSERT_HR(S_OK, pins->Next(2, got, &fetched));
    std::vector<ComPointer<IPin>> handed = Adopt(got, fetched);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0].Get(), first->AsPin());
    EXPECT_EQ(handed[1].Get(), second->AsPin());
}

TEST_F(EnumeratorTest, MissingPinGivesBackWhatThatCallPlaced) {
    filter->AddPin(L"Second", PINDIR_OUTPUT);
    filter->AddPin(L"Third", PINDIR_OUTPUT);
    // The pin at index 1 comes back null, so Next has already placed the first pin when it fails.
    // It must release that pin and clear its slot, or the caller would never learn of the
    // reference.
    filter->nullPinAt = 1;
    ComPointer<IEnumPins> pins = Pins();
    // Taken once the enumerator exists, so whatever it holds itself is in both readings.
    ULONG before = FilterReferences();
    IPin* got[3] = {};
    ULONG fetched = 7;
    EXPECT_HR(VFW_E_ENUM_OUT_OF_SYNC, pins->Next(3, got, &fetched));
    EXPECT_EQ(got[0], nullptr);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(FilterReferences(), before);
}

TEST_F(EnumeratorTest, EnumeratorKeepsItsFilterAlive) {
    ComPointer<IEnumPins> pins = Pins();
    ComPointer<IEnumMediaTypes> types = Types(first);
    holder.Reset();
    // The enumerators are not in objectCount: it is 2 with both alive. The media type enumerator
    // alone keeps pin and filter, and its release takes the count from 2 to 0.
    EXPECT_EQ(objectCount, 2) << "filter and pin still alive";
    pins.Reset();
    EXPECT_EQ(objectCount, 2);
    types.Reset();
    EXPECT_EQ(objectCount, 0);
}

TEST_F(EnumeratorTest, EnumeratorInterfaces) {
    ComPointer<IEnumPins> pins = Pins();
    ComPointer<IEnumMediaTypes> types = Types(first);
    ComPointer<IUnknown> unknown;
    EXPECT_HR(S_OK, pins->QueryInterface(IID_IUnknown, unknown.ReceiveVoid()));
    EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(pins.Get()));
    // Receiving into unknown again drops its reference on pins, which the answer 2 to AddRef below
    // depends on: one held by pins, one just added.
    EXPECT_HR(S_OK, types->QueryInterface(IID_IEnumMediaTypes, unknown.ReceiveVoid()));
    void* none = reinterpret_cast<void*>(1);
    EXPECT_HR(E_NOINTERFACE, pins->QueryInterface(IID_IEnumMediaTypes, &none));
    EXPECT_EQ(none, nullptr);
    EXPECT_HR(E_NOINTERFACE, types->QueryInterface(IID_IEnumPins, &none));
    EXPECT_HR(E_POINTER, types->QueryInterface(IID_IUnknown, nullptr));
    // By hand: the enumerator's own count, as AddRef and Release answer it.
    EXPECT_EQ(pins->AddRef(), 2u);
    EXPECT_EQ(pins->Release(), 1u);
}

TEST_F(EnumeratorTest, MediaTypesOfAOneTypePin) {
    first->proposed = {4};
    ComPointer<IEnumMediaTypes> types = Types(first);
    AM_MEDIA_TYPE* got[2] = {};
    ULONG fetched = 7;
    ASSERT_HR(S_OK, types->Next(1, got, &fetched));
    EXPECT_EQ(fetched, 1u);
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[0]->subtype, TestSubtype(4));
    EXPECT_EQ(Spy().Outstanding(), 1u) << "one structure in task memory";
    DeleteTaskMediaType(got[0]);

    EXPECT_HR(S_FALSE, types->Next(1, got, &fetched));
    EXPECT_EQ(fetched, 0u);
    EXPECT_HR(S_OK, types->Reset());
    EXPECT_HR(S_OK, types->Skip(1));
    EXPECT_HR(S_FALSE, types->Skip(1));
    EXPECT_HR(S_OK, types->Skip(0));
    EXPECT_HR(S_FALSE, types->Skip(0xFFFFFFFFu));

    EXPECT_HR(S_OK, types->Reset());
    // Asking for zero types answers S_OK, whereas the pin enumerator answers S_FALSE to the same
    // request.
    EXPECT_HR(S_OK, types->Next(0, got, &fetched));
    EXPECT_EQ(fetched, 0u);
    EXPECT_HR(E_INVALIDARG, types->Next(2, got, nullptr));
    EXPECT_HR(E_POINTER, types->Next(1, nullptr, &fetched));
    ASSERT_HR(S_FALSE, types->Next(2, got, &fetched));
    EXPECT_EQ(fetched, 1u);
    DeleteTaskMediaType(got[0]);
}

TEST_F(EnumeratorTest, MediaTypesHandOverFormatBlocks) {
    // A pin whose proposals carry a format block and a pUnk.
    struct BlockPin : TestPin {
        using TestPin::TestPin;
        HRESULT ProposeMediaType(LONG index, MediaTypeValue* type) override {
            // S_FALSE ends the list, so the pin proposes just the type at index 0.
            if (index != 0) return S_FALSE;
            FillTestType(*type, 9);
            type->cbFormat = 32;
            type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(32));
            return type->pbFormat != nullptr ? S_OK : E_OUTOFMEMORY;
        }
    };
    // The filter's list owns the pin, so the pointer taken from it below needs no release.
    filter->pins.push_back(std::make_unique<BlockPin>(filter, &filter->lock, L"Block", PINDIR_OUTPUT));
    TestPin* pin = filter->pins.back().get();
    ComPointer<IEnumMediaTypes> types = Types(pin);
    AM_MEDIA_TYPE* got = nullptr;
    ASSERT_HR(S_OK, types->Next(1, &got, nullptr));
    EXPECT_EQ(got->cbFormat, 32u);
    // One allocation is the structure, the other its 32-byte format block; DeleteTaskMediaType
    // frees both.
    EXPECT_EQ(Spy().Outstanding(), 2u);
    DeleteTaskMediaType(got);
    EXPECT_EQ(Spy().Outstanding(), 0u);

    // The structure cannot be had: the proposal's block is freed with it.
    EXPECT_HR(S_OK, types->Reset());
    // Lets one allocation succeed, the format block, and fails the next, the structure. Next
    // reports this as S_FALSE with nothing fetched, not as an error code.
    Spy().FailAllocationAfter(1);
    got = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    ULONG fetched = 7;
    EXPECT_HR(S_FALSE, types->Next(1, &got, &fetched));
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(EnumeratorTest, ChangedTypeListNeedsAReset) {
    first->proposed = {1, 2};
    ComPointer<IEnumMediaTypes> types = Types(first);
    first->typeVersionOverride = 5;
    AM_MEDIA_TYPE* got = nullptr;
    ULONG fetched = 7;
    // Unlike the pin enumerator, Next does not get back in step by itself here; Reset has to be
    // called first.
    EXPECT_HR(VFW_E_ENUM_OUT_OF_SYNC, types->Next(1, &got, &fetched));
    EXPECT_HR(VFW_E_ENUM_OUT_OF_SYNC, types->Skip(1));
    ComPointer<IEnumMediaTypes> clone;
    EXPECT_HR(VFW_E_ENUM_OUT_OF_SYNC, types->Clone(clone.Receive()));
    EXPECT_EQ(clone.Get(), nullptr);

    EXPECT_HR(S_OK, types->Reset());
    ASSERT_HR(S_OK, types->Next(1, &got, nullptr));
    DeleteTaskMediaType(got);
    ASSERT_HR(S_OK, types->Clone(clone.Receive()));
    ASSERT_HR(S_OK, clone->Next(1, &got, nullptr));
    EXPECT_EQ(got->subtype, TestSubtype(2)) << "the clone goes on from the original's place";
    DeleteTaskMediaType(got);
}

}  // namespace
}  // namespace qm::test
