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
#include "platform/KernelHandle.h"
#include "core/ReadSegmentList.h"
#include "framework/ComPointer.h"
#include "tools/mfplayer/SourceReaderPass.h"
#include "tests/mediafoundation/MfTestSupport.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {
namespace {

// Compares what a byte stream built over several segment files returns with the bytes of a joined
// file from the fixture folder. The fixture loads a list into a core, notes where each segment
// starts and wraps the core in the stream; the parameterized tests then read through the stream
// and check against slices of the reference. The stream holds one current position: a test sets it
// before a read at a chosen place, and reads without a seek carry on where the last one ended. The
// final test uses no fixture, since it shortens a segment after the load and so works on copies.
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

// GoogleTest makes a new object for each test and parameter, so a moved position or a closed
// stream does not carry over into the next test.
class JoinedByteStreamTest : public ::testing::TestWithParam<Joined> {
protected:
    void SetUp() override {
        const Joined& file = GetParam();
        expected = FileBytes(MfFixtureFolder() + file.joined);
        // Later tests compute size - 1 and size - 5 in unsigned arithmetic, which would wrap
        // around on an empty reference. A fatal failure in SetUp also keeps the test body from
        // running.
        ASSERT_FALSE(expected.empty()) << file.joined;
        HRESULT hr;
        platform = MfPlatform::Load(&hr);
        ASSERT_TRUE(platform) << HresultText(hr);
        core = std::make_shared<SegmentSourceCore>();
        SegmentList list;
        ASSERT_HR(S_OK, ReadSegmentList(MfFixtureFolder() + file.list, &list));
        ASSERT_HR(S_OK, core->LoadSegmentList(list));
        for (int i = 0; i < core->Joiner()->SegmentCount(); ++i) {
            int listIndex;
            int64_t size, start;
            ASSERT_TRUE(core->Joiner()->SegmentInfo(i, &listIndex, &size, &start));
            boundaries.push_back(static_cast<uint64_t>(start));
        }
        // The content type handed over here is what LengthCapabilitiesAndContentType expects to
        // read back from the stream's attributes.
        ContainerHint hint = {L".x", file.contentType};
        hr = JoinedByteStream::Create(platform, core, hint, stream.Receive());
        ASSERT_HR(S_OK, hr);
    }

    // What a read of length bytes at position must give.
    std::vector<BYTE> Expected(uint64_t position, ULONG length) const {
        // At or past the end nothing is expected, and the iterators below stay in range. Nearer
        // the end the slice is clipped: with 1000 bytes, position 995 and length 100, end is 1000
        // and five bytes come back.
        if (position >= expected.size()) return {};
        uint64_t end = std::min<uint64_t>(expected.size(), position + length);
        return std::vector<BYTE>(expected.begin() + position, expected.begin() + end);
    }

    // Reads at position synchronously or queued; the position after it is checked too.
    std::vector<BYTE> ReadAt(uint64_t position, ULONG length, bool queued, HRESULT* hr) {
        // Sixteen bytes more than the read is told of, filled with 0xEE, so that a write beyond
        // length shows up in the check below. They also give a read of length 0 a real buffer.
        std::vector<BYTE> buffer(length + 16, 0xEE);
        ULONG count = 0;
        *hr = stream->SetCurrentPosition(position);
        if (FAILED(*hr)) return {};
        if (!queued) {
            *hr = stream->Read(buffer.data(), length, &count);
        } else {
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
        // The position must move by the bytes delivered, not by those asked for: 100 asked at size
        // - 5 end at size, and a read that starts past the end leaves the position where it was
        // set.
        EXPECT_EQ(after, position + count) << "position after a read of " << count << " at " << position;
        buffer.resize(count);
        return buffer;
    }

    std::vector<BYTE> expected;
    std::shared_ptr<const MfPlatform> platform;
    std::shared_ptr<SegmentSourceCore> core;
    // Start offset of each segment within the joined bytes, in segment order.
    std::vector<uint64_t> boundaries;
    ComPointer<IMFByteStream> stream;
};

TEST_P(JoinedByteStreamTest, LengthCapabilitiesAndContentType) {
    QWORD length = 0;
    ASSERT_HR(S_OK, stream->GetLength(&length));
    EXPECT_EQ(length, expected.size());
    DWORD capabilities = 0;
    ASSERT_HR(S_OK, stream->GetCapabilities(&capabilities));
    // Only the two required bits are compared, so the stream may report further capabilities
    // without failing here.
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
        // Each read starts back bytes before the boundary and ends nine bytes after it: for
        // boundary 10000 and back 7 it covers 9993 up to 10009. The test on back keeps the
        // unsigned subtraction from wrapping, so a boundary at 0 gets only the read with back 0.
        for (uint64_t back : {0ull, 1ull, 7ull, 4096ull})
            if (boundary >= back) reads.push_back({boundary - back, static_cast<ULONG>(back + 9)});
        reads.push_back({boundary, 1});
    }
    reads.push_back({0, 0});
    reads.push_back({size - 1, 1});
    reads.push_back({size - 5, 100});     // short at the end
    reads.push_back({size, 10});          // at the end
    reads.push_back({size + 12345, 10});  // past it
    for (bool queued : {false, true})
        for (const auto& read : reads) {
            HRESULT hr;
            std::vector<BYTE> got = ReadAt(read.first, read.second, queued, &hr);
            ASSERT_HR(S_OK, hr) << (queued ? "queued " : "") << "read of " << read.second << " at " << read.first;
            // Compared inside EXPECT_TRUE so that a mismatch prints the message below rather than
            // the contents of both buffers.
            EXPECT_TRUE(got == Expected(read.first, read.second))
                << (queued ? "queued " : "") << "read of " << read.second << " at " << read.first << " got "
                << got.size() << " bytes, not the joined file's";
        }
    WINBOOL end = FALSE;
    stream->SetCurrentPosition(size);
    EXPECT_HR(S_OK, stream->IsEndOfStream(&end));
    EXPECT_TRUE(end);
    QWORD position = 0;
    // One byte before the start must be refused and the position left at size; the next seek
    // relies on that when it expects size - 10.
    EXPECT_HR(E_INVALIDARG, stream->Seek(msoCurrent, -static_cast<LONGLONG>(size) - 1, 0, &position));
    EXPECT_HR(S_OK, stream->Seek(msoCurrent, -10, 0, &position));
    EXPECT_EQ(position, size - 10);
}

TEST_P(JoinedByteStreamTest, QueuedReadsFromSeveralThreadsTakeConsecutiveRanges) {
    // Every read is of chunk bytes with no seek between: together they must
    // cover the file once, whatever order the threads ran in.
    const ULONG chunk = 40000;
    // Rounded up, so a short last piece counts as a chunk: 100000 bytes make 3 chunks of 40000,
    // 40000 and 20000.
    const size_t chunks = (expected.size() + chunk - 1) / chunk;
    const int threads = 4;
    // One slot more per thread than the file needs. Those extra reads find the stream at its end
    // and must succeed with a count of 0.
    std::vector<std::vector<BYTE>> buffers(chunks + threads, std::vector<BYTE>(chunk));
    // Preset to a failure, so a slot whose read never ran cannot pass for a success.
    std::vector<HRESULT> results(buffers.size(), E_FAIL);
    std::vector<ULONG> counts(buffers.size(), 0);
    ASSERT_HR(S_OK, stream->SetCurrentPosition(0));
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t)
        readers.emplace_back([&, t] {
            // Thread 0 takes slots 0, 4, 8 and so on, thread 1 takes 1, 5, 9. No slot is touched
            // by two threads, so the vectors need no lock. Each thread waits for its read before
            // beginning the next, which leaves up to four in flight at once.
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
    // Which slot receives which chunk depends on thread timing, so the chunks are compared by hash
    // without regard to order. A multiset keeps repeats: a chunk served twice, or two equal chunks
    // in the file, count twice.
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
    // Starts at 1 so that the check for 0 shows the refused read wrote the count.
    ULONG count = 1;
    EXPECT_HR(MF_E_SHUTDOWN, stream->Read(buffer, sizeof buffer, &count));
    EXPECT_EQ(count, 0u);
    ComPointer<SignalingCallback> callback = ComPointer<SignalingCallback>::Share(new SignalingCallback);
    EXPECT_HR(MF_E_SHUTDOWN, stream->BeginRead(buffer, sizeof buffer, callback.Get(), nullptr));
}

INSTANTIATE_TEST_SUITE_P(ByteStream, JoinedByteStreamTest, ::testing::ValuesIn(joinedFiles));

// A segment cut after the load: a read that ends early inside the recording
// fails, synchronous or queued, and the core keeps which segment and why; a
// read that runs past the end of the recording is still a short success.
TEST(ByteStreamCutSegment, AReadEndingEarlyInsideTheRecordingFails) {
    // A copy of its own for each bitness: the cut must not reach the other's run.
    const std::string folder = MfFixtureFolder() + (sizeof(void*) == 8 ? "cut-later-64\\" : "cut-later-32\\");
    // The result is not checked because the folder may remain from a run that stopped early. The
    // copies below overwrite what is there, so a segment cut by that run is whole again.
    CreateDirectoryA(folder.c_str(), nullptr);
    std::vector<std::string> segments;
    for (const char* name : {"recording01.avi", "recording02.avi", "recording03.avi"}) {
        segments.push_back(folder + name);
        ASSERT_TRUE(CopyFileA((MfFixtureFolder() + "dv3\\" + name).c_str(), segments.back().c_str(), FALSE)) << name;
    }
    HRESULT hr;
    std::shared_ptr<const MfPlatform> platform = MfPlatform::Load(&hr);
    ASSERT_TRUE(platform) << HresultText(hr);
    auto core = std::make_shared<SegmentSourceCore>();
    ASSERT_HR(S_OK, core->LoadSegmentList(segments));
    int listIndex;
    int64_t size, secondStart, thirdStart;
    // Both starts and the length are taken before the cut, since the cases below are laid out by
    // the recording as it was loaded.
    ASSERT_TRUE(core->Joiner()->SegmentInfo(1, &listIndex, &size, &secondStart));
    ASSERT_TRUE(core->Joiner()->SegmentInfo(2, &listIndex, &size, &thirdStart));
    ComPointer<IMFByteStream> stream;
    ASSERT_HR(S_OK, JoinedByteStream::Create(platform, core, {L".avi", L"video/avi"}, stream.Receive()));
    QWORD length = 0;
    ASSERT_HR(S_OK, stream->GetLength(&length));

    const std::vector<BYTE> second = FileBytes(segments[1]);
    const size_t cut = second.size() / 2;
    {
        // The block closes the handle before the reads begin. SetEndOfFile cuts at the file
        // pointer, so the pointer has to be moved first.
        HANDLE file = CreateFileA(segments[1].c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const KernelHandle held(file);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(cut);
        ASSERT_TRUE(SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    }

    struct Case {
        const char* what;
        uint64_t position;
        ULONG length;
        HRESULT expected;
        ULONG count;  // what a successful read brings
    };
    // Were the second segment 1000 bytes starting at 1000, the cut would leave 1000 to 1499. The
    // first case then reads at 1984, where nothing is left; the second gets half its bytes and
    // must still fail with a count of 0.
    const Case cases[] = {
        {"wholly in the cut part", static_cast<uint64_t>(thirdStart) - 16, 8, E_FAIL, 0},
        // Last of the failures, so the one kept: it stops where the file now ends.
        {"of the whole cut segment", static_cast<uint64_t>(secondStart), static_cast<ULONG>(thirdStart - secondStart),
         E_FAIL, 0},
        {"in the first segment", 0, 4096, S_OK, 4096},
        {"past the end of the recording", length - 100, 1000, S_OK, 100},
    };
    for (bool queued : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (queued ? "queued read " : "read ") << c.what);
            std::vector<BYTE> buffer(c.length);
            ULONG count = 12345;
            ASSERT_HR(S_OK, stream->SetCurrentPosition(c.position));
            if (!queued) {
                hr = stream->Read(buffer.data(), c.length, &count);
            } else {
                ComPointer<SignalingCallback> callback = ComPointer<SignalingCallback>::Share(new SignalingCallback);
                // Queuing succeeds even for a read that will fail; the error comes out of EndRead.
                ASSERT_HR(S_OK, stream->BeginRead(buffer.data(), c.length, callback.Get(), nullptr));
                ASSERT_TRUE(callback->Wait(1, 10000));
                hr = stream->EndRead(callback->TakeResults().front().Get(), &count);
            }
            EXPECT_HR(c.expected, hr);
            EXPECT_EQ(c.count, count);
        }
    // The successful reads that follow the last failure must not clear or replace the kept text.
    const std::string failure = core->LastReadFailureText();
    const std::string named = "segment 2 '" + segments[1] + "' at byte " + std::to_string(cut) + ": holds fewer bytes";
    // Only the beginning is compared, so the text may go on after the reason. Segments are
    // numbered from 1 here, so index 1 is named segment 2.
    EXPECT_EQ(named, failure.substr(0, named.size()));

    // The stream and the core are let go before the files are deleted, as an open file can block
    // its deletion and a folder must be empty to be removed.
    stream.Reset();
    core.reset();
    for (const std::string& segment : segments) DeleteFileA(segment.c_str());
    RemoveDirectoryA(folder.c_str());
}

}  // namespace
}  // namespace qm::test
