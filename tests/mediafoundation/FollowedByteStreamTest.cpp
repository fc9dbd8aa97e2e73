// Our IMFByteStream over a recording that is still being recorded: its
// length grows with the segments, it says it is partly there, a queued read
// past what is recorded delivers what there is and moves the position by
// that, the read queued after it starts where it ended, and its end comes
// only once the recording has ended.
#include <gtest/gtest.h>
#include <mfapi.h>
#include <mferror.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/HresultText.h"
#include "framework/ComPointer.h"
#include "mediafoundation/JoinedByteStream.h"
#include "tests/mediafoundation/MfTestSupport.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempFolder.h"

namespace qm::test {
namespace {

void Append(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(nullptr, file) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

class ByteStreamFollowed : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr;
        platform = MfPlatform::Load(&hr);
        ASSERT_TRUE(platform) << HresultText(hr);
        Record("take01.mpg", ProgramStreamBytes(3000, 1));
        core = std::make_shared<SegmentSourceCore>();
        core->SetFollowing(SegmentSourceCore::FollowChoice::Follow);
        ASSERT_HR(S_OK, core->LoadSegmentList(SegmentList{folder.File("take01.mpg")}));
        ContainerHint hint = {L".mpg", L"video/mpeg"};
        ASSERT_HR(S_OK, JoinedByteStream::Create(platform, core, hint, stream.Receive()));
    }
    void Record(const std::string& name, const std::vector<uint8_t>& bytes) {
        Append(folder.File(name), bytes);
        recorded.insert(recorded.end(), bytes.begin(), bytes.end());
    }
    // Length, whether it says partly there, whether the position is at its end.
    void ExpectState(QWORD length, bool partly, bool atEnd) {
        QWORD got = 0;
        EXPECT_HR(S_OK, stream->GetLength(&got));
        EXPECT_EQ(length, got);
        DWORD capabilities = 0;
        EXPECT_HR(S_OK, stream->GetCapabilities(&capabilities));
        EXPECT_EQ(partly, (capabilities & MFBYTESTREAM_IS_PARTIALLY_DOWNLOADED) != 0);
        WINBOOL end = -1;
        EXPECT_HR(S_OK, stream->IsEndOfStream(&end));
        EXPECT_EQ(atEnd, end == TRUE);
    }
    // A read queued at the current position, and what it brought once done.
    struct Queued {
        std::vector<BYTE> buffer;
        ComPointer<SignalingCallback> callback = ComPointer<SignalingCallback>::Share(new SignalingCallback);
    };
    std::unique_ptr<Queued> BeginRead(ULONG length) {
        auto read = std::make_unique<Queued>();
        read->buffer.resize(length);
        EXPECT_HR(S_OK, stream->BeginRead(read->buffer.data(), length, read->callback.Get(), nullptr));
        return read;
    }
    std::vector<BYTE> EndRead(Queued& read) {
        // A read waits at most its bounded while; this only keeps a broken one from hanging the run.
        if (!read.callback->Wait(1, 60000)) {
            ADD_FAILURE() << "a queued read was never reported";
            return {};
        }
        ULONG count = 0;
        EXPECT_HR(S_OK, stream->EndRead(read.callback->TakeResults().front().Get(), &count));
        read.buffer.resize(count);
        return read.buffer;
    }
    std::vector<BYTE> QueuedRead(ULONG length) { return EndRead(*BeginRead(length)); }
    std::vector<BYTE> Recorded(size_t from, size_t to) {
        return std::vector<BYTE>(recorded.begin() + static_cast<std::ptrdiff_t>(from),
                                 recorded.begin() + static_cast<std::ptrdiff_t>(to));
    }
    QWORD Position() {
        QWORD position = 0;
        EXPECT_HR(S_OK, stream->GetCurrentPosition(&position));
        return position;
    }

    TempFolder folder;
    std::shared_ptr<const MfPlatform> platform;
    std::shared_ptr<SegmentSourceCore> core;
    ComPointer<IMFByteStream> stream;
    std::vector<BYTE> recorded;
};

TEST_F(ByteStreamFollowed, GrowsAndEndsOnlyWhenTheRecordingHasEnded) {
    ExpectState(3000, true, false);
    ASSERT_HR(S_OK, stream->SetCurrentPosition(2000));
    EXPECT_EQ(std::vector<BYTE>(recorded.begin() + 2000, recorded.end()), QueuedRead(4000));
    QWORD position = 0;
    EXPECT_HR(S_OK, stream->GetCurrentPosition(&position));
    EXPECT_EQ(3000u, position);
    // At what is recorded so far, but not at the end.
    ExpectState(3000, true, false);

    Record("take01.mpg", ProgramStreamBytes(700, 2));
    Record("take02.mpg", ProgramStreamBytes(900, 3));
    ExpectState(4600, true, false);
    std::vector<BYTE> rest(2000);
    ULONG count = 0;
    EXPECT_HR(S_OK, stream->Read(rest.data(), 1600, &count));
    rest.resize(count);
    EXPECT_EQ(std::vector<BYTE>(recorded.begin() + 3000, recorded.end()), rest);

    core->EndFollowing();
    ExpectState(4600, false, true);
    EXPECT_TRUE(QueuedRead(100).empty());
}

// Two reads queued across the live end: the first comes back at the end as
// it was, and the second starts there, not where the first would have ended
// had the bytes been there.
TEST_F(ByteStreamFollowed, AReadQueuedAfterOneThatEndsShortStartsWhereThatOneEnded) {
    ASSERT_HR(S_OK, stream->SetCurrentPosition(2000));
    std::unique_ptr<Queued> first = BeginRead(4000);
    std::unique_ptr<Queued> second = BeginRead(4000);
    std::vector<BYTE> served = EndRead(*first);
    EXPECT_EQ(Recorded(2000, 3000), served);
    // Recorded while the second waits at the live end.
    Record("take01.mpg", ProgramStreamBytes(700, 2));
    Record("take02.mpg", ProgramStreamBytes(900, 3));
    const std::vector<BYTE> next = EndRead(*second);
    served.insert(served.end(), next.begin(), next.end());
    core->EndFollowing();
    std::vector<BYTE> rest(4000);
    ULONG count = 0;
    EXPECT_HR(S_OK, stream->Read(rest.data(), 4000, &count));
    served.insert(served.end(), rest.begin(), rest.begin() + count);
    EXPECT_EQ(recorded.size() - 2000, served.size());
    EXPECT_TRUE(Recorded(2000, recorded.size()) == served) << "the bytes served are not those recorded";
    EXPECT_EQ(recorded.size(), Position());
}

// A position the reader sets while a read waits at the live end is where
// the read it begins next starts; a relative seek and a synchronous read
// wait for the reads begun before them.
TEST_F(ByteStreamFollowed, AReadBegunAfterAPositioningStartsThereBehindAWaitingRead) {
    ASSERT_HR(S_OK, stream->SetCurrentPosition(2000));
    std::unique_ptr<Queued> waiting = BeginRead(4000);
    std::unique_ptr<Queued> chained = BeginRead(100);
    ASSERT_HR(S_OK, stream->SetCurrentPosition(500));
    std::unique_ptr<Queued> placed = BeginRead(100);
    QWORD position = 0;
    EXPECT_HR(S_OK, stream->Seek(msoCurrent, 10, 0, &position));
    EXPECT_EQ(610u, position);
    std::vector<BYTE> synchronous(50);
    ULONG count = 0;
    EXPECT_HR(S_OK, stream->Read(synchronous.data(), 50, &count));
    synchronous.resize(count);
    EXPECT_EQ(Recorded(610, 660), synchronous);
    EXPECT_EQ(Recorded(2000, 3000), EndRead(*waiting));
    EXPECT_TRUE(EndRead(*chained).empty()) << "the read after the one at the live end starts there";
    EXPECT_EQ(Recorded(500, 600), EndRead(*placed));
    EXPECT_EQ(660u, Position());
}

// Closed while one read waits at the live end and another waits its turn:
// both are still told of, and nothing new is begun.
TEST_F(ByteStreamFollowed, ReadsBegunBeforeACloseAreToldOfAndNoneAfterIt) {
    ASSERT_HR(S_OK, stream->SetCurrentPosition(2500));
    std::unique_ptr<Queued> waiting = BeginRead(1000);
    std::unique_ptr<Queued> queued = BeginRead(100);
    ASSERT_HR(S_OK, stream->Close());
    std::vector<BYTE> buffer(10);
    ComPointer<SignalingCallback> callback = ComPointer<SignalingCallback>::Share(new SignalingCallback);
    EXPECT_HR(MF_E_SHUTDOWN, stream->BeginRead(buffer.data(), 10, callback.Get(), nullptr));
    ULONG count = 0;
    EXPECT_HR(MF_E_SHUTDOWN, stream->Read(buffer.data(), 10, &count));
    EXPECT_EQ(Recorded(2500, 3000), EndRead(*waiting));
    EXPECT_TRUE(EndRead(*queued).empty());
}

}  // namespace
}  // namespace qm::test
