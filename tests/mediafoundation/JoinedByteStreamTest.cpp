// The joined file through our IMFByteStream, against the bytes `quillmark
// cat` wrote: length, content type, reads around every segment boundary and
// past the end, synchronous and queued, and queued reads from several threads.
#include "mediafoundation/JoinedByteStream.h"

#include <gtest/gtest.h>
#include <mfapi.h>
#include <mferror.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/HresultText.h"
#include "core/ReadSegmentList.h"
#include "framework/ComPointer.h"
#include "tools/mfplayer/SourceReaderPass.h"
#include "tests/mediafoundation/MfTestSupport.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {
namespace {

// Both paths are relative to MfFixtureFolder(). The content type goes into the stream's hint and
// is also what the stream must report.
struct Joined {
    const char* list;
    const char* joined;
    const wchar_t* contentType;
};

const Joined joinedFiles[] = {
    {"dv3\\recording.dzl", "dv3\\joined.avi", L"video/avi"},
    {"dv12\\recording.dzl", "dv12\\joined.avi", L"video/avi"},
    {"mpeg3\\recording.mzl", "mpeg3\\joined.mpg", L"video/mpeg"},
};

// Opens one row's list as a JoinedByteStream and holds the joined file in memory as the reference.
// SetUp runs before each test, so a test that closes or moves the stream does not affect the next.
class JoinedByteStreamTest : public ::testing::TestWithParam<Joined> {
protected:
    void SetUp() override {
        const Joined& file = GetParam();
        expected = FileBytes(MfFixtureFolder() + file.joined);
        // FileBytes gives an empty vector for a file it cannot read. Stopping here also keeps
        // positions such as size - 1 in the tests from wrapping below zero.
        ASSERT_FALSE(expected.empty()) << file.joined;
        HRESULT hr;
        platform = MfPlatform::Load(&hr);
        ASSERT_TRUE(platform) << HresultText(hr);
        core = std::make_shared<SegmentSourceCore>();
        SegmentList list;
        ASSERT_HR(S_OK, ReadSegmentList(MfFixtureFolder() + file.list, &list));
        ASSERT_HR(S_OK, core->LoadSegmentList(list));
        // Collects the offset in the joined file at which each segment starts; the reads around
        // the boundaries are built from these.
        for (int i = 0; i < core->Joiner()->SegmentCount(); ++i) {
            int listIndex;
            int64_t size, start;
            ASSERT_TRUE(core->Joiner()->SegmentInfo(i, &listIndex, &size, &start));
            boundaries.push_back(static_cast<uint64_t>(start));
        }
        ContainerHint hint = {L".x", file.contentType};
        hr = JoinedByteStream::Create(platform, core, hint, stream.Receive());
        ASSERT_HR(S_OK, hr);
    }

    // What a read of length bytes at position must give.
    std::vector<BYTE> Expected(uint64_t position, ULONG length) const {
        // A position at or past the end must give no bytes, and has to be handled before the
        // iterators below are formed. A read across the end is cut: 100 bytes at size - 5 give 5.
        if (position >= expected.size()) return {};
        uint64_t end = std::min<uint64_t>(expected.size(), position + length);
        return std::vector<BYTE>(expected.begin() + position, expected.begin() + end);
    }

    // Reads at position synchronously or queued; the position after it is checked too.
    std::vector<BYTE> ReadAt(uint64_t position, ULONG length, bool queued, HRESULT* hr) {
        // The 16 bytes after the requested length are a guard: they must still hold 0xEE after the
        // read. They also give a read of length 0 a real buffer address.
        std::vector<BYTE> buffer(length + 16, 0xEE);
        ULONG count = 0;
        *hr = stream->SetCurrentPosition(position);
        if (FAILED(*hr)) return {};
        if (!queued) {
            *hr = stream->Read(buffer.data(), length, &count);
        } else {
            // Each queued read has a callback of its own, so the one result taken from it belongs
            // to this read.
            ComPointer<SignalingCallback> callback = ComPointer<SignalingCallback>::Share(new SignalingCallback);
            *hr = stream->BeginRead(buffer.data(), length, callback.Get(), nullptr);
            if (FAILED(*hr)) return {};
            if (!callback->Wait(1, 10000)) {
                *hr = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
                return {};
            }
            *hr = stream->EndRead(callback->TakeResults().front().Get(), &count);
        }
        EXPECT_TRUE(std::all_of(buffer.begin() + length, buffer.end(), [](BYTE b) { return b == 0xEE; }))
            << "written past the buffer";
        QWORD after = 0;
        stream->GetCurrentPosition(&after);
        // The position moves by the bytes delivered, not by those asked for: a read of 100 at size
        // - 5 ends at size, and one that starts past the end stays where it was.
        EXPECT_EQ(after, position + count) << "position after a read of " << count << " at " << position;
        // Drops the guard and whatever part of the request was not filled, so the caller compares
        // delivered bytes only.
        buffer.resize(count);
        return buffer;
    }

    std::vector<BYTE> expected;
    std::shared_ptr<const MfPlatform> platform;
    std::shared_ptr<SegmentSourceCore> core;
    std::vector<uint64_t> boundaries;
    ComPointer<IMFByteStream> stream;
};

TEST_P(JoinedByteStreamTest, LengthCapabilitiesAndContentType) {
    QWORD length = 0;
    ASSERT_HR(S_OK, stream->GetLength(&length));
    EXPECT_EQ(length, expected.size());
    DWORD capabilities = 0;
    ASSERT_HR(S_OK, stream->GetCapabilities(&capabilities));
    // Comparing the masked value with both flags requires both; a plain nonzero test would pass
    // with one of them.
    EXPECT_EQ(capabilities & (MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE),
              static_cast<DWORD>(MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE));
    EXPECT_EQ(capabilities & MFBYTESTREAM_IS_WRITABLE, 0u);
    ComPointer<IMFAttributes> attributes;
    ASSERT_HR(S_OK, stream->QueryInterface(IID_IMFAttributes, attributes.ReceiveVoid()));
    wchar_t type[64] = {};
    ASSERT_HR(S_OK, attributes->GetString(MF_BYTESTREAM_CONTENT_TYPE, type, 64, nullptr));
    EXPECT_STREQ(type, GetParam().contentType);
    ULONG written = 1;
    BYTE byte = 0;
    EXPECT_HR(E_ACCESSDENIED, stream->Write(&byte, 1, &written));
}

TEST_P(JoinedByteStreamTest, ReadsAroundEveryBoundaryAndPastTheEndGiveTheJoinedBytes) {
    uint64_t size = expected.size();
    std::vector<std::pair<uint64_t, ULONG>> reads;  // position, length
    for (uint64_t boundary : boundaries) {
        // Every read ends 9 bytes after the boundary: with back = 7 it takes 16 bytes, 7 from
        // before the boundary and 9 from after it. The check on back keeps the unsigned
        // subtraction from wrapping near the start, so a boundary at 0 gets only back = 0.
        for (uint64_t back : {0ull, 1ull, 7ull, 4096ull})
            if (boundary >= back) reads.push_back({boundary - back, static_cast<ULONG>(back + 9)});
        reads.push_back({boundary, 1});
    }
    reads.push_back({0, 0});
    reads.push_back({size - 1, 1});
    reads.push_back({size - 5, 100});     // short at the end
    reads.push_back({size, 10});          // at the end
    reads.push_back({size + 12345, 10});  // past it
    // ReadAt sets the position itself, so neither the order of the reads nor the earlier
    // synchronous pass matters to the queued one.
    for (bool queued : {false, true})
        for (const auto& read : reads) {
            HRESULT hr;
            std::vector<BYTE> got = ReadAt(read.first, read.second, queued, &hr);
            // Reads of no bytes, at the end and past it must succeed too, with an empty result
            // rather than an error.
            ASSERT_HR(S_OK, hr) << (queued ? "queued " : "") << "read of " << read.second << " at " << read.first;
            EXPECT_TRUE(got == Expected(read.first, read.second))
                << (queued ? "queued " : "") << "read of " << read.second << " at " << read.first << " got "
                << got.size() << " bytes, not the joined file's";
        }
    WINBOOL end = FALSE;
    stream->SetCurrentPosition(size);
    EXPECT_HR(S_OK, stream->IsEndOfStream(&end));
    EXPECT_TRUE(end);
    QWORD position = 0;
    // From the end this would land on -1. The refused seek must leave the position alone, which
    // the next one shows: 10 back from there is size - 10.
    EXPECT_HR(E_INVALIDARG, stream->Seek(msoCurrent, -static_cast<LONGLONG>(size) - 1, 0, &position));
    EXPECT_HR(S_OK, stream->Seek(msoCurrent, -10, 0, &position));
    EXPECT_EQ(position, size - 10);
}

TEST_P(JoinedByteStreamTest, QueuedReadsFromSeveralThreadsTakeConsecutiveRanges) {
    // Every read is of chunk bytes with no seek between: together they must
    // cover the file once, whatever order the threads ran in.
    const ULONG chunk = 40000;
    // Rounded up: 100000 bytes make 3 chunks, the last of 20000. The buffers number threads more
    // than that, so some reads find the stream used up and must return S_OK with no bytes.
    const size_t chunks = (expected.size() + chunk - 1) / chunk;
    const int threads = 4;
    std::vector<std::vector<BYTE>> buffers(chunks + threads, std::vector<BYTE>(chunk));
    std::vector<HRESULT> results(buffers.size(), E_FAIL);
    std::vector<ULONG> counts(buffers.size(), 0);
    ASSERT_HR(S_OK, stream->SetCurrentPosition(0));
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t)
        readers.emplace_back([&, t] {
            // Thread t takes entries t, t + 4, t + 8 and so on. Each entry of buffers, results and
            // counts thus has a single writer and needs no lock, and the main thread looks at them
            // only after the joins.
            for (size_t i = t; i < buffers.size(); i += threads) {
                ComPointer<SignalingCallback> callback = ComPointer<SignalingCallback>::Share(new SignalingCallback);
                results[i] = stream->BeginRead(buffers[i].data(), chunk, callback.Get(), nullptr);
                if (FAILED(results[i])) continue;
                if (!callback->Wait(1, 10000)) {
                    results[i] = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
                    continue;
                }
                results[i] = stream->EndRead(callback->TakeResults().front().Get(), &counts[i]);
            }
        });
    for (std::thread& reader : readers) reader.join();
    // Which range a read got depends on the order of the threads, so the chunks are compared by
    // hash without order. Multisets keep repeats, so a chunk delivered twice in place of another
    // is noticed even when the total is right.
    std::multiset<uint64_t> got, want;
    uint64_t total = 0;
    for (size_t i = 0; i < buffers.size(); ++i) {
        ASSERT_HR(S_OK, results[i]) << "read " << i;
        total += counts[i];
        if (counts[i] > 0) got.insert(mfplayer::HashBytes(buffers[i].data(), counts[i]));
    }
    for (size_t k = 0; k < chunks; ++k) {
        std::vector<BYTE> part = Expected(k * chunk, chunk);
        want.insert(mfplayer::HashBytes(part.data(), part.size()));
    }
    EXPECT_EQ(total, expected.size());
    EXPECT_TRUE(got == want) << "the reads did not cover the file once";
}

TEST_P(JoinedByteStreamTest, AClosedStreamRefusesReads) {
    ASSERT_HR(S_OK, stream->Close());
    BYTE buffer[16];
    ULONG count = 1;
    // count starts at 1, so the 0 expected below proves that the refused read wrote it.
    EXPECT_HR(MF_E_SHUTDOWN, stream->Read(buffer, sizeof buffer, &count));
    EXPECT_EQ(count, 0u);
    ComPointer<SignalingCallback> callback = ComPointer<SignalingCallback>::Share(new SignalingCallback);
    // The refusal must come from BeginRead itself; the callback is not waited for.
    EXPECT_HR(MF_E_SHUTDOWN, stream->BeginRead(buffer, sizeof buffer, callback.Get(), nullptr));
}

INSTANTIATE_TEST_SUITE_P(ByteStream, JoinedByteStreamTest, ::testing::ValuesIn(joinedFiles));

}  // namespace
}  // namespace qm::test
