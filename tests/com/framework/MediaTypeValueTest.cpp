/*
 * Pins down how media types compare, copy and free what they own: a format block from the task
 * allocator and a counted reference in pUnk. The allocation spy watches the blocks and
 * CountingUnknown the references, so a leak or a missing AddRef shows up as a wrong number. Where
 * a MediaTypeValue is lent a stack buffer, the test takes it back before the value's destructor
 * runs.
 */
#include "framework/MediaTypeValue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/com/support/ComTest.h"
#include "tests/com/support/CountingUnknown.h"
#include "tests/com/support/TestMediaTypes.h"

namespace qm::test {
namespace {

using MediaTypeValueTest = ComTest;

// Gives a value a format block of `size` bytes 0, 1, 2, ...
void GiveFormat(MediaTypeValue& type, ULONG size) {
    // The earlier contents go first, so giving a value a second block does not leak the first.
    // This drops pUnk too, which is why the tests set pUnk only after calling this.
    ReleaseMediaTypeContents(type);
    type.formattype = TestFormat();
    type.cbFormat = size;
    type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
    // Neighbouring bytes differ, so a shifted or shortened copy fails the memcmp in the tests.
    for (ULONG i = 0; i < size; ++i) type.pbFormat[i] = static_cast<BYTE>(i);
}

TEST_F(MediaTypeValueTest, DefaultsAndPartialTypes) {
    MediaTypeValue type;
    EXPECT_EQ(type.majortype, GUID_NULL);
    EXPECT_EQ(type.subtype, GUID_NULL);
    EXPECT_EQ(type.formattype, GUID_NULL);
    EXPECT_TRUE(type.bFixedSizeSamples);
    EXPECT_FALSE(type.bTemporalCompression);
    EXPECT_EQ(type.lSampleSize, 1u);
    EXPECT_EQ(type.pUnk, nullptr);
    EXPECT_EQ(type.cbFormat, 0u);
    EXPECT_EQ(type.pbFormat, nullptr);
    // A type is partial while its major type or its format type is GUID_NULL. The steps below set
    // and clear the two separately, so each is seen to matter alone.
    EXPECT_TRUE(type.IsPartial());

    type.majortype = TestMajor();
    EXPECT_TRUE(type.IsPartial());
    type.formattype = TestFormat();
    EXPECT_FALSE(type.IsPartial()) << "the subtype plays no part";
    type.majortype = GUID_NULL;
    EXPECT_TRUE(type.IsPartial());
}

TEST_F(MediaTypeValueTest, MatchesPattern) {
    BYTE blockA[4] = {1, 2, 3, 4};
    BYTE blockB[4] = {1, 2, 3, 5};
    // One pattern and the verdict it should get. GUID_NULL in a pattern stands for any value, and
    // the block counts only when the pattern names a format type. Then size and bytes must both
    // agree: 3 bytes of blockA do not match the type's 4, although those 3 are equal.
    struct Case {
        const char* what;
        GUID major, sub, format;
        ULONG size;
        BYTE* block;
        BOOL expected;
    };
    // The type: TestMajor, TestSubtype(1), TestFormat, 4-byte blockA.
    const Case cases[] = {
        {"default pattern", GUID_NULL, GUID_NULL, GUID_NULL, 0, nullptr, TRUE},
        {"same major only", TestMajor(), GUID_NULL, GUID_NULL, 0, nullptr, TRUE},
        {"other major", TestMajor(2), GUID_NULL, GUID_NULL, 0, nullptr, FALSE},
        {"other subtype", GUID_NULL, TestSubtype(2), GUID_NULL, 0, nullptr, FALSE},
        {"same format, same block", GUID_NULL, GUID_NULL, TestFormat(), 4, blockA, TRUE},
        {"same format, block differs", GUID_NULL, GUID_NULL, TestFormat(), 4, blockB, FALSE},
        {"same format, size differs", GUID_NULL, GUID_NULL, TestFormat(), 3, blockA, FALSE},
        {"other format", GUID_NULL, GUID_NULL, TestFormat(2), 4, blockA, FALSE},
        {"block claimed but missing", GUID_NULL, GUID_NULL, TestFormat(), 4, nullptr, FALSE},
        {"no format: blocks ignored", GUID_NULL, GUID_NULL, GUID_NULL, 4, blockB, TRUE},
    };
    MediaTypeValue type;
    FillTestType(type, 1);
    type.cbFormat = 4;
    type.pbFormat = blockA;  // borrowed: handed back before destruction
    for (const Case& c : cases) {
        // A plain structure without a destructor, so it can point at the stack blocks without
        // anyone trying to free them.
        AM_MEDIA_TYPE pattern{};
        pattern.majortype = c.major;
        pattern.subtype = c.sub;
        pattern.formattype = c.format;
        pattern.cbFormat = c.size;
        pattern.pbFormat = c.block;
        // EXPECT rather than ASSERT: an early return would skip the two lines after the loop, and
        // the destructor would then free a stack array.
        EXPECT_EQ(type.MatchesPattern(pattern), c.expected) << c.what;
    }
    type.cbFormat = 0;
    type.pbFormat = nullptr;

    // A format type with no block on either side matches whatever pbFormat holds.
    MediaTypeValue bare;
    FillTestType(bare, 1);
    bare.pbFormat = blockA;
    AM_MEDIA_TYPE pattern{};
    pattern.formattype = TestFormat();
    pattern.pbFormat = blockB;
    // Both sizes are 0, so the different pointers, blockA and blockB, do not count as a
    // difference.
    EXPECT_TRUE(bare.MatchesPattern(pattern));
    bare.pbFormat = nullptr;
}

TEST_F(MediaTypeValueTest, AssignCopiesDeeplyAndToItselfKeepsTheBlock) {
    // The count starts at 1 for the test itself; each media type that holds the object adds one.
    CountingUnknown unknown;
    MediaTypeValue source;
    FillTestType(source, 3);
    GiveFormat(source, 24);
    source.pUnk = &unknown;
    // Setting pUnk by hand adds no reference, yet releasing the source's contents will give one
    // back.
    unknown.AddRef();

    MediaTypeValue target;
    GiveFormat(target, 8);  // replaced, and freed
    ASSERT_HR(S_OK, target.Assign(source));
    EXPECT_EQ(target.subtype, TestSubtype(3));
    ASSERT_EQ(target.cbFormat, 24u);
    EXPECT_NE(target.pbFormat, source.pbFormat);
    EXPECT_EQ(std::memcmp(target.pbFormat, source.pbFormat, 24), 0);
    EXPECT_EQ(target.pUnk, &unknown);
    // One reference each for the test, the source and the target.
    EXPECT_EQ(unknown.references, 3);

    BYTE* block = target.pbFormat;
    // Assigning frees the old contents, so without a check for itself the value would lose the
    // block it is about to copy. The same address and an unchanged count show that nothing was
    // released or copied.
    EXPECT_HR(S_OK, target.Assign(target));
    EXPECT_EQ(target.pbFormat, block);
    EXPECT_EQ(target.cbFormat, 24u);
    EXPECT_EQ(unknown.references, 3);

    // Released by hand so that the counts can be checked while both values are still in scope. The
    // final 0 covers the target's first block of 8 bytes too.
    ReleaseMediaTypeContents(target);
    ReleaseMediaTypeContents(source);
    EXPECT_EQ(unknown.references, 1);
    EXPECT_EQ(Spy().Outstanding(), 0u);
}

TEST_F(MediaTypeValueTest, ReleaseWithoutFormatSizeLeavesThePointer) {
    BYTE borrowed[4] = {};
    AM_MEDIA_TYPE type{};
    // The size decides whether there is a block to free. With cbFormat 0 this stack address must
    // not reach the task allocator.
    type.pbFormat = borrowed;
    ReleaseMediaTypeContents(type);
    EXPECT_EQ(type.pbFormat, borrowed);
}

TEST_F(MediaTypeValueTest, TaskMediaTypeHasItsOwnBlockAndReference) {
    CountingUnknown unknown;
    MediaTypeValue source;
    FillTestType(source, 1);
    GiveFormat(source, 24);
    source.pUnk = &unknown;
    unknown.AddRef();

    // Counting starts afresh here, which leaves the source's own block out of the 2 expected
    // below.
    Spy().Mark();
    AM_MEDIA_TYPE* copy = NewTaskMediaType(source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Spy().Outstanding(), 2u) << "the structure and its format block";
    ASSERT_EQ(copy->cbFormat, 24u);
    EXPECT_NE(copy->pbFormat, source.pbFormat);
    EXPECT_EQ(std::memcmp(copy->pbFormat, source.pbFormat, 24), 0);
    EXPECT_EQ(unknown.references, 3);

    // Undoes all three parts of the copy: the structure, its block and its reference, taking the
    // count from 3 to 2.
    DeleteTaskMediaType(copy);
    EXPECT_EQ(Spy().Outstanding(), 0u);
    EXPECT_EQ(unknown.references, 2);
    DeleteTaskMediaType(nullptr);

    ReleaseMediaTypeContents(source);
    EXPECT_EQ(unknown.references, 1);
}

TEST_F(MediaTypeValueTest, FailedCopiesHoldNothing) {
    CountingUnknown unknown;
    MediaTypeValue source;
    FillTestType(source, 1);
    GiveFormat(source, 16);
    source.pUnk = &unknown;
    unknown.AddRef();

    // The format block cannot be had.
    AM_MEDIA_TYPE target{};
    // The argument is the number of allocations that still succeed, so 0 makes the very next one
    // fail.
    Spy().FailAllocationAfter(0);
    EXPECT_HR(E_OUTOFMEMORY, DuplicateMediaType(target, source));
    EXPECT_EQ(target.cbFormat, 0u);
    EXPECT_EQ(target.pbFormat, nullptr);
    EXPECT_EQ(target.pUnk, nullptr);
    // Still the test and the source alone: a failed copy must not keep a reference the caller
    // would not know to release.
    EXPECT_EQ(unknown.references, 2);

    MediaTypeValue value;
    Spy().FailAllocationAfter(0);
    EXPECT_HR(E_OUTOFMEMORY, value.Assign(source));
    EXPECT_EQ(value.cbFormat, 0u);
    EXPECT_EQ(value.pUnk, nullptr);

    // First the structure, then its block.
    for (int failing = 0; failing < 2; ++failing) {
        Spy().Mark();
        // With 0 the structure itself is refused. With 1 the structure is allocated and its block
        // refused, so the structure has to be freed again for Outstanding to be 0.
        Spy().FailAllocationAfter(failing);
        EXPECT_EQ(NewTaskMediaType(source), nullptr) << failing;
        EXPECT_EQ(Spy().Outstanding(), 0u) << failing;
        EXPECT_EQ(unknown.references, 2) << failing;
    }

    // A source that claims a block it does not have.
    MediaTypeValue hostile;
    hostile.cbFormat = 10;
    // The missing block is told apart from a lack of memory: E_POINTER here, E_OUTOFMEMORY above.
    // NewTaskMediaType answers null to both.
    EXPECT_HR(E_POINTER, DuplicateMediaType(target, hostile));
    EXPECT_EQ(target.cbFormat, 0u);
    EXPECT_EQ(NewTaskMediaType(hostile), nullptr);
    hostile.cbFormat = 0;

    ReleaseMediaTypeContents(source);
    EXPECT_EQ(unknown.references, 1);
}

}  // namespace
}  // namespace qm::test
