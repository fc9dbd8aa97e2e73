/*
 * Checks one media sample through its two interfaces: flags, stream and media times, data length,
 * attached media type, and the block calls that read or write all of these at once. The sample
 * comes from a real allocator with a single buffer, so releasing it and taking again must give the
 * same object, which is how the reset on release is observed. Most tests change something through
 * a single setter and read it back through the property block, or the other way round, because
 * both views must show the same state.
 */
#include "asyncreader/MediaSampleImpl.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/MediaSubtypes.h"
#include "framework/ComPointer.h"
#include "framework/MediaTypeValue.h"
#include "tests/asyncreader/AllocatorTestSupport.h"

namespace qm {
namespace {

// The size of the only buffer, and so the upper limit for the data length in the tests below.
constexpr LONG SampleSize = 64;

// Holds one sample twice, as IMediaSample and as IMediaSample2. Both pointers must be reset before
// the sample goes back to its allocator.
class MediaSampleImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here is fatal, so the test body is skipped and does not run on null
        // pointers.
        ASSERT_HR(S_OK, own.Configure(1, SampleSize));
        sample = own.Take();
        ASSERT_HR(S_OK, sample->QueryInterface(IID_IMediaSample2, sample2.ReceiveVoid()));
        ASSERT_HR(S_OK, sample->GetPointer(&buffer));
    }

    // A snapshot of the whole block. Its pMediaType points at the sample's own type, so it must
    // not be freed and is valid only while the sample keeps that type.
    AM_SAMPLE2_PROPERTIES Properties() {
        AM_SAMPLE2_PROPERTIES p{};
        EXPECT_HR(S_OK, sample2->GetProperties(sizeof p, reinterpret_cast<BYTE*>(&p)));
        return p;
    }

    // Declared first and so destroyed last: the sample pointers are released before the allocator
    // is decommitted.
    test::OwnAllocator own;
    ComPointer<IMediaSample> sample;
    ComPointer<IMediaSample2> sample2;
    BYTE* buffer = nullptr;
};

// A stream type with a 24-byte format block.
struct StreamType : MediaTypeValue {
    // The block comes from the task allocator, as the format block of a media type must. Byte i
    // holds the value i, so a copy can be checked by its content.
    StreamType() {
        majortype = MEDIATYPE_Stream;
        subtype = MEDIASUBTYPE_Avi;
        formattype = FORMAT_None;
        cbFormat = 24;
        pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(24));
        for (int i = 0; i < 24; ++i) pbFormat[i] = static_cast<BYTE>(i);
    }
};

TEST_F(MediaSampleImplTest, Interfaces) {
    ComPointer<IUnknown> unknown;
    EXPECT_HR(S_OK, sample->QueryInterface(IID_IUnknown, unknown.ReceiveVoid()));
    // IUnknown and IMediaSample2 share one address, so comparing the identity pointer with sample2
    // is valid here.
    EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(sample2.Get()));
    ComPointer<IMemAllocator> wrong;
    EXPECT_HR(E_NOINTERFACE, sample->QueryInterface(IID_IMemAllocator, wrong.ReceiveVoid()));
    EXPECT_FALSE(wrong);
    EXPECT_HR(E_POINTER, sample->QueryInterface(IID_IMediaSample, nullptr));
    EXPECT_EQ(test::ReferenceCount(sample.Get()), 3u) << "sample, sample2 and unknown hold one each";
}

// Each flag has a query, a setter and a bit. The queries answer S_OK for set and S_FALSE for
// clear, so a test with SUCCEEDED would take both as true. Each round ends with its bit cleared,
// which lets the next one expect the bare bit.
TEST_F(MediaSampleImplTest, FlagQueriesAndSetters) {
    struct FlagCase {
        HRESULT (STDMETHODCALLTYPE IMediaSample::*query)();
        HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
        DWORD bit;
    };
    const FlagCase cases[] = {
        {&IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint, AM_SAMPLE_SPLICEPOINT},
        {&IMediaSample::IsPreroll, &IMediaSample::SetPreroll, AM_SAMPLE_PREROLL},
        {&IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity, AM_SAMPLE_DATADISCONTINUITY},
    };
    IMediaSample* s = sample.Get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bit);
        EXPECT_HR(S_FALSE, (s->*c.query)());
        EXPECT_HR(S_OK, (s->*c.set)(TRUE));
        EXPECT_HR(S_OK, (s->*c.query)());
        EXPECT_EQ(Properties().dwSampleFlags, c.bit) << "only its own bit";
        EXPECT_HR(S_OK, (s->*c.set)(FALSE));
        EXPECT_HR(S_FALSE, (s->*c.query)());
        EXPECT_EQ(Properties().dwSampleFlags, 0u);
    }
}

TEST_F(MediaSampleImplTest, SampleTimes) {
    REFERENCE_TIME start = -1, stop = -1;
    EXPECT_HR(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&start, &stop));
    REFERENCE_TIME t0 = 5000, t1 = 9000;
    EXPECT_HR(S_OK, sample->SetTime(&t0, nullptr));
    EXPECT_HR(VFW_S_NO_STOP_TIME, sample->GetTime(&start, &stop));
    EXPECT_EQ(start, 5000);
    // With no stop time the sample reports start plus one unit, 5000 + 1, and the success code
    // tells the caller that the stop is made up.
    EXPECT_EQ(stop, 5001);
    EXPECT_HR(S_OK, sample->SetTime(&t0, &t1));
    EXPECT_HR(S_OK, sample->GetTime(&start, &stop));
    EXPECT_EQ(stop, 9000);
    EXPECT_EQ(Properties().dwSampleFlags, DWORD{AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID});
    // A null start clears both times, even though a stop is given.
    EXPECT_HR(S_OK, sample->SetTime(nullptr, &t1));
    EXPECT_HR(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&start, &stop));
    EXPECT_HR(E_POINTER, sample->GetTime(nullptr, &stop));
}

TEST_F(MediaSampleImplTest, MediaTimes) {
    LONGLONG start = -1, stop = -1;
    EXPECT_HR(VFW_E_MEDIA_TIME_NOT_SET, sample->GetMediaTime(&start, &stop));
    LONGLONG m0 = 100, m1 = 350;
    EXPECT_HR(S_OK, sample->SetMediaTime(&m0, &m1));
    EXPECT_HR(S_OK, sample->GetMediaTime(&start, &stop));
    EXPECT_EQ(start, 100);
    EXPECT_EQ(stop, 350);
    // The sample notes a valid media time in its flags word, but GetProperties masks that bit out.
    EXPECT_EQ(Properties().dwSampleFlags, 0u) << "the media-time bit is private";
    // A start alone is a media time of no length.
    LONGLONG m2 = 700;
    EXPECT_HR(S_OK, sample->SetMediaTime(&m2, nullptr));
    EXPECT_HR(S_OK, sample->GetMediaTime(&start, &stop));
    EXPECT_EQ(start, 700);
    EXPECT_EQ(stop, 700);
    // Null clears the media time, as it does the stream time.
    EXPECT_HR(S_OK, sample->SetMediaTime(nullptr, nullptr));
    EXPECT_HR(VFW_E_MEDIA_TIME_NOT_SET, sample->GetMediaTime(&start, &stop));
}

TEST_F(MediaSampleImplTest, ActualDataLength) {
    // A new sample counts as full until told otherwise.
    EXPECT_EQ(sample->GetActualDataLength(), SampleSize);
    EXPECT_HR(S_OK, sample->SetActualDataLength(SampleSize));
    // The limit is inclusive: 64 is accepted, 65 is refused, and the refusal leaves the length at
    // 64.
    EXPECT_HR(VFW_E_BUFFER_OVERFLOW, sample->SetActualDataLength(SampleSize + 1));
    EXPECT_EQ(sample->GetActualDataLength(), SampleSize);
    EXPECT_HR(S_OK, sample->SetActualDataLength(10));
    EXPECT_EQ(sample->GetActualDataLength(), 10);
}

TEST_F(MediaSampleImplTest, MediaTypeIsCopiedInAndOut) {
    // Starts as a non-null value, so the check below proves that GetMediaType writes null when
    // there is no type.
    AM_MEDIA_TYPE* out = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_HR(S_FALSE, sample->GetMediaType(&out));
    EXPECT_EQ(out, nullptr);
    {
        // The type and its format block are destroyed at the end of this scope, so the reads that
        // follow would touch freed memory if the sample had kept the pointer.
        StreamType type;
        EXPECT_HR(S_OK, sample->SetMediaType(&type));
    }  // the sample keeps its own copy
    // A change of type must not show up as a discontinuity.
    EXPECT_HR(S_FALSE, sample->IsDiscontinuity());
    AM_SAMPLE2_PROPERTIES p = Properties();
    EXPECT_EQ(p.dwSampleFlags, DWORD{AM_SAMPLE_TYPECHANGED});
    ASSERT_NE(p.pMediaType, nullptr);
    EXPECT_EQ(p.pMediaType->cbFormat, 24u);

    TaskMediaTypePointer copy;
    EXPECT_HR(S_OK, sample->GetMediaType(copy.Receive()));
    ASSERT_NE(copy.Get(), nullptr);
    EXPECT_NE(copy.Get(), p.pMediaType) << "the caller gets a copy of its own";
    EXPECT_TRUE(copy->subtype == MEDIASUBTYPE_Avi);
    ASSERT_EQ(copy->cbFormat, 24u);
    // The copy is deep: the format block is separate too, and its last byte still holds 23.
    EXPECT_NE(copy->pbFormat, p.pMediaType->pbFormat);
    EXPECT_EQ(copy->pbFormat[23], 23);

    // Null detaches the type and clears its flag. From here on p.pMediaType points at a type the
    // sample no longer holds.
    EXPECT_HR(S_OK, sample->SetMediaType(nullptr));
    EXPECT_EQ(Properties().dwSampleFlags, 0u);
    EXPECT_HR(S_FALSE, sample->GetMediaType(copy.Receive()));
}

TEST_F(MediaSampleImplTest, ReleaseToZeroClearsAllButLengthAndTimes) {
    StreamType type;
    REFERENCE_TIME t0 = 10, t1 = 20;
    sample->SetMediaType(&type);
    sample->SetSyncPoint(TRUE);
    sample->SetTime(&t0, &t1);
    sample->SetActualDataLength(33);
    AM_SAMPLE2_PROPERTIES p = Properties();
    p.dwStreamId = 7;
    p.dwTypeSpecificFlags = 9;
    // The block still carries the type-changed flag and the sample's own type pointer, so the
    // sample is handed the type it already holds and must not free it before copying.
    ASSERT_HR(S_OK, sample2->SetProperties(sizeof p, reinterpret_cast<BYTE*>(&p)));
    // Kept only to compare addresses; it holds no reference.
    IMediaSample* raw = sample.Get();
    sample2.Reset();
    sample.Reset();

    // There is only one buffer, so this must return the same object. Had a reference been left
    // over, the call would wait for a free buffer, because no flag tells it not to.
    sample = own.Take();
    ASSERT_EQ(sample.Get(), raw);
    ASSERT_HR(S_OK, sample->QueryInterface(IID_IMediaSample2, sample2.ReceiveVoid()));
    AM_SAMPLE2_PROPERTIES again = Properties();
    EXPECT_EQ(again.dwSampleFlags, 0u);
    EXPECT_EQ(again.pMediaType, nullptr);
    EXPECT_EQ(again.dwStreamId, 0u);
    EXPECT_EQ(again.dwTypeSpecificFlags, 0u);
    // The length survives the trip through the allocator, so whoever fills the sample next must
    // set it and cannot count on a full buffer.
    EXPECT_EQ(again.lActual, 33);
    AM_MEDIA_TYPE* none = nullptr;
    EXPECT_HR(S_FALSE, sample->GetMediaType(&none));
    REFERENCE_TIME start, stop;
    EXPECT_HR(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&start, &stop));
}

TEST_F(MediaSampleImplTest, GetPropertiesCopiesOnlyWhatFits) {
    sample->SetPreroll(TRUE);
    sample->SetActualDataLength(40);
    AM_SAMPLE2_PROPERTIES p;
    // The fill pattern shows which bytes GetProperties wrote.
    std::memset(&p, 0xCD, sizeof p);
    // The first four fields take 4 bytes each, so 16 bytes end exactly after lActual, and tStart
    // at offset 16 keeps the pattern.
    ASSERT_HR(S_OK, sample2->GetProperties(16, reinterpret_cast<BYTE*>(&p)));
    // cbData reports the bytes delivered, not the size of the full structure.
    EXPECT_EQ(p.cbData, 16u);
    EXPECT_EQ(p.dwTypeSpecificFlags, 0u);
    EXPECT_EQ(p.dwSampleFlags, DWORD{AM_SAMPLE_PREROLL});
    EXPECT_EQ(p.lActual, 40);
    EXPECT_EQ(p.tStart, static_cast<REFERENCE_TIME>(0xCDCDCDCDCDCDCDCDull)) << "past the size";

    // A size of zero asks for nothing, so a null pointer is accepted with it.
    EXPECT_HR(S_OK, sample2->GetProperties(0, nullptr));
    EXPECT_HR(E_POINTER, sample2->GetProperties(16, nullptr));

    AM_SAMPLE2_PROPERTIES whole = Properties();
    EXPECT_EQ(whole.cbData, DWORD{sizeof whole});
    EXPECT_EQ(whole.pbBuffer, buffer);
    EXPECT_EQ(whole.cbBuffer, SampleSize);
}

TEST_F(MediaSampleImplTest, SetPropertiesAppliesWhatIsGiven) {
    AM_SAMPLE2_PROPERTIES p = Properties();
    p.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    p.dwTypeSpecificFlags = 0x55;
    p.lActual = 12;
    p.tStart = 1000;
    p.tStop = 2000;
    p.dwStreamId = 3;
    LONGLONG m0 = 1, m1 = 2;
    // Set after the snapshot and absent from its flags. Writing the block replaces the public
    // flags but must leave the private media-time bit alone.
    sample->SetMediaTime(&m0, &m1);
    ASSERT_HR(S_OK, sample2->SetProperties(sizeof p, reinterpret_cast<BYTE*>(&p)));
    REFERENCE_TIME start, stop;
    EXPECT_HR(S_OK, sample->GetTime(&start, &stop));
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(stop, 2000);
    EXPECT_HR(S_OK, sample->IsSyncPoint());
    EXPECT_EQ(sample->GetActualDataLength(), 12);
    LONGLONG ms, me;
    EXPECT_HR(S_OK, sample->GetMediaTime(&ms, &me)) << "the media-time bit survives";
    AM_SAMPLE2_PROPERTIES back = Properties();
    EXPECT_EQ(back.dwTypeSpecificFlags, 0x55u);
    EXPECT_EQ(back.dwStreamId, 3u);

    // A block that stops inside dwSampleFlags carries only dwTypeSpecificFlags.
    AM_SAMPLE2_PROPERTIES shortBlock{};
    // dwTypeSpecificFlags ends at byte 8 and is taken; dwSampleFlags would end at byte 12, so with
    // 10 bytes it is ignored, not half read.
    shortBlock.cbData = 10;
    shortBlock.dwTypeSpecificFlags = 0x77;
    ASSERT_HR(S_OK, sample2->SetProperties(10, reinterpret_cast<BYTE*>(&shortBlock)));
    back = Properties();
    EXPECT_EQ(back.dwTypeSpecificFlags, 0x77u);
    EXPECT_EQ(back.dwSampleFlags, p.dwSampleFlags);

    // A size below one field changes nothing.
    ASSERT_HR(S_OK, sample2->SetProperties(2, reinterpret_cast<BYTE*>(&shortBlock)));
    // Two bytes do not even cover cbData, so the value from the previous call stays.
    EXPECT_EQ(Properties().dwTypeSpecificFlags, 0x77u);
    EXPECT_HR(E_POINTER, sample2->SetProperties(8, nullptr));

    // A media type with its flag attaches a copy; without any, the flag goes.
    StreamType type;
    AM_SAMPLE2_PROPERTIES withType = Properties();
    withType.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
    withType.pMediaType = &type;
    ASSERT_HR(S_OK, sample2->SetProperties(sizeof withType, reinterpret_cast<BYTE*>(&withType)));
    back = Properties();
    ASSERT_NE(back.pMediaType, nullptr);
    EXPECT_NE(back.pMediaType, &type);
    EXPECT_EQ(back.dwSampleFlags, DWORD{AM_SAMPLE_TYPECHANGED});
    // pMediaType is still filled in, but without its flag it is not looked at. Clearing the flag
    // in a block does not detach a type; SetMediaType with null does.
    withType.dwSampleFlags = 0;
    ASSERT_HR(S_OK, sample2->SetProperties(sizeof withType, reinterpret_cast<BYTE*>(&withType)));
    EXPECT_EQ(Properties().dwSampleFlags, DWORD{AM_SAMPLE_TYPECHANGED})
        << "the attached type stays, and with it its flag";
}

// SetProperties must check the whole block before it applies any of it. Every case spoils one
// thing in an otherwise acceptable block and then compares the sample's state before and after.
TEST_F(MediaSampleImplTest, SetPropertiesRefusesAndChangesNothing) {
    // Only its address is used, as a buffer pointer that is not the sample's.
    BYTE other[4];
    struct RefusalCase {
        const char* name;
        void (*edit)(AM_SAMPLE2_PROPERTIES&, BYTE*);
        DWORD size;
        HRESULT expected;
    };
    const DWORD full = sizeof(AM_SAMPLE2_PROPERTIES);
    const RefusalCase cases[] = {
        {"cbData past the structure", [](AM_SAMPLE2_PROPERTIES& p, BYTE*) { p.cbData += 1; }, full + 1, E_INVALIDARG},
        {"the private media-time bit", [](AM_SAMPLE2_PROPERTIES& p, BYTE*) { p.dwSampleFlags = 0x20; }, full,
         E_INVALIDARG},
        {"an unknown flag", [](AM_SAMPLE2_PROPERTIES& p, BYTE*) { p.dwSampleFlags = 0x200; }, full, E_INVALIDARG},
        {"time valid with no time to take",
         [](AM_SAMPLE2_PROPERTIES& p, BYTE*) {
             p.dwSampleFlags = AM_SAMPLE_TIMEVALID;
             // The block's own cbData limits what is read, even when the size argument covers
             // everything. 16 bytes end before tStart, so the flag promises a time that is not
             // there.
             p.cbData = 16;
         },
         full, E_INVALIDARG},
        {"another buffer", [](AM_SAMPLE2_PROPERTIES& p, BYTE* o) { p.pbBuffer = o; }, full, E_INVALIDARG},
        {"another size", [](AM_SAMPLE2_PROPERTIES& p, BYTE*) { p.cbBuffer = 4; }, full, E_INVALIDARG},
        {"length past the given size",
         [](AM_SAMPLE2_PROPERTIES& p, BYTE*) {
             p.cbBuffer = 0;
             p.lActual = 1;
         },
         full, E_INVALIDARG},
        {"length past the buffer in a short block",
         [](AM_SAMPLE2_PROPERTIES& p, BYTE*) {
             // One more than the 64-byte buffer. cbData leaves cbBuffer out of the block, so the
             // length has to be checked against the sample's real size.
             p.lActual = SampleSize + 1;
             p.cbData = 16;
         },
         full, E_INVALIDARG},
        {"type flag with a null type",
         [](AM_SAMPLE2_PROPERTIES& p, BYTE*) {
             p.dwSampleFlags = AM_SAMPLE_TYPECHANGED;
             // The one refusal here that answers E_POINTER, since the flag requires a type and the
             // pointer is null.
             p.pMediaType = nullptr;
         },
         full, E_POINTER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AM_SAMPLE2_PROPERTIES before = Properties();
        // The extra bytes give the first case, which passes a size one past the structure, valid
        // memory to point at.
        BYTE block[sizeof(AM_SAMPLE2_PROPERTIES) + 8] = {};
        AM_SAMPLE2_PROPERTIES edited = before;
        // Both new values would be acceptable alone. If the sample stored anything before finding
        // the bad field, stream id 99 or length 5 would show in the comparison.
        edited.dwStreamId = 99;
        edited.lActual = 5;
        c.edit(edited, other);
        std::memcpy(block, &edited, sizeof edited);
        EXPECT_HR(c.expected, sample2->SetProperties(c.size, block));
        AM_SAMPLE2_PROPERTIES after = Properties();
        // Compares the pointers as well, so a replaced media type would also be noticed.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
}

}  // namespace
}  // namespace qm
