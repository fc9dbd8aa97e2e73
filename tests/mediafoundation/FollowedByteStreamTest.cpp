// Our IMFByteStream over a recording that is still being recorded: its
// length grows with the segments, it says it is partly there, a queued read
// past what is recorded delivers what there is and moves the position by
// that, and its end comes only once the recording has ended.
#include <gtest/gtest.h>
#include <mfapi.h>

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
    // A queued read of length bytes at the current position.
    std::vector<BYTE> QueuedRead(ULONG length) {
        std::vector<BYTE> buffer(length);
        ComPointer<SignalingCallback> callback = ComPointer<SignalingCallback>::Share(new SignalingCallback);
        EXPECT_HR(S_OK, stream->BeginRead(buffer.data(), length, callback.Get(), nullptr));
        // The read waits at most its bounded while; this only keeps a broken one from hanging the run.
        EXPECT_TRUE(callback->Wait(1, 60000));
        ULONG count = 0;
        EXPECT_HR(S_OK, stream->EndRead(callback->TakeResults().front().Get(), &count));
        buffer.resize(count);
        return buffer;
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

}  // namespace
}  // namespace qm::test
