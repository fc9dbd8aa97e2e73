// A recording still being captured, with the FollowRecording value set,
// handed as our byte stream to the system's source resolver: the media
// source it makes opens it and serves what the recording held when the
// source was made. Wine's source asks for the byte stream's length once,
// when it is made, and never reads past it, so what is recorded after
// that does not reach it; the test holds what is ours (the samples are
// the finished recording's up to where the source stopped reading, which
// is where its length was then, and the stream's length grew meanwhile)
// and prints how far the source got.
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
#include "server/RegistryKey.h"
#include "tools/mfplayer/SourceReaderPass.h"
#include "tests/mediafoundation/MfTestSupport.h"
#include "tests/support/HresultAssertions.h"
#include "tests/support/TempFolder.h"

namespace qm::test {
namespace {

using mfplayer::ReaderPass;
using mfplayer::SampleRecord;

std::vector<SampleRecord> OfStream(const ReaderPass& pass, DWORD stream) {
    std::vector<SampleRecord> of;
    for (const SampleRecord& sample : pass.samples)
        if (sample.stream == stream) of.push_back(sample);
    return of;
}

// FollowRecording = 1 for the current user while it lives.
class FollowRecordingSet {
public:
    FollowRecordingSet() {
        const RegistryKey key = RegistryKey::Create(HKEY_CURRENT_USER, "Software\\Quillmark");
        const DWORD one = 1;
        set = key.IsOpen() && RegSetValueExA(key.Handle(), "FollowRecording", 0, REG_DWORD,
                                             reinterpret_cast<const BYTE*>(&one), sizeof one) == ERROR_SUCCESS;
    }
    ~FollowRecordingSet() {
        const RegistryKey key = RegistryKey::Open(HKEY_CURRENT_USER, "Software\\Quillmark", KEY_SET_VALUE);
        if (key.IsOpen()) RegDeleteValueA(key.Handle(), "FollowRecording");
    }
    bool set = false;
};

bool AppendText(const std::string& path, const char* text) {
    FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return false;
    const bool written = std::fputs(text, file) >= 0;
    return std::fclose(file) == 0 && written;
}

TEST(ByteStreamFollowedSource, TheSystemsSourceOfAGrowingRecordingServesItsSamplesUpToWhereItReads) {
    TempFolder folder;
    const std::string takes = MfFixtureFolder() + "mpeg3\\";
    const std::string list = folder.File("rec.mzl");
    ASSERT_TRUE(CopyFileA((takes + "take1.mpg").c_str(), folder.File("rec1.mpg").c_str(), FALSE));
    ASSERT_TRUE(AppendText(list, "DZMP\r\nrec1.mpg;\r\n"));
    const FollowRecordingSet following;
    ASSERT_TRUE(following.set);
    HRESULT hr;
    const std::shared_ptr<const MfPlatform> platform = MfPlatform::Load(&hr);
    ASSERT_TRUE(platform) << HresultText(hr);
    auto core = std::make_shared<SegmentSourceCore>();
    ASSERT_HR(S_OK, core->LoadNamedList(std::wstring(list.begin(), list.end()), list));
    ASSERT_EQ(SegmentSourceCore::FollowState::Growing, core->Following()) << "the setting was not taken";
    ComPointer<IMFByteStream> stream;
    ASSERT_HR(S_OK, JoinedByteStream::Create(platform, core, ContainerHint{L".mpg", L"video/mpeg"}, stream.Receive()));

    ComPointer<IMFSourceResolver> resolver;
    ASSERT_HR(S_OK, MFCreateSourceResolver(resolver.Receive()));
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPointer<IUnknown> object;
    ASSERT_HR(S_OK, resolver->CreateObjectFromByteStream(stream.Get(), L"rec.mpg", MF_RESOLUTION_MEDIASOURCE, nullptr,
                                                         &type, object.Receive()));
    ComPointer<IMFMediaSource> source;
    ASSERT_HR(S_OK, object->QueryInterface(IID_IMFMediaSource, source.ReceiveVoid()));
    QWORD atCreation = 0;
    ASSERT_HR(S_OK, stream->GetLength(&atCreation));
    // The rest of the recording comes once the source is made.
    ASSERT_TRUE(CopyFileA((takes + "take2.mpg").c_str(), folder.File("rec2.mpg").c_str(), FALSE));
    ASSERT_TRUE(AppendText(list, "rec2.mpg;\r\n"));
    ASSERT_TRUE(CopyFileA((takes + "take3.mpg").c_str(), folder.File("rec3.mpg").c_str(), FALSE));
    ASSERT_TRUE(AppendText(list, "rec3.mpg;\r\n"));
    std::string where;
    ReaderPass followed;
    ASSERT_HR(S_OK, mfplayer::ReadAllSamples(source.Get(), -1, &followed, &where)) << where;
    QWORD lastReadEnd = 0, grown = 0;
    ASSERT_HR(S_OK, stream->GetCurrentPosition(&lastReadEnd));
    ASSERT_HR(S_OK, stream->GetLength(&grown));

    ReaderPass finished;
    ComPointer<IMFMediaSource> joined;
    ASSERT_HR(S_OK, mfplayer::OpenMediaSource(MfFixture("mpeg3\\joined.mpg"), joined.Receive(), &where)) << where;
    ASSERT_HR(S_OK, mfplayer::ReadAllSamples(joined.Get(), -1, &finished, &where)) << where;
    EXPECT_EQ(FileBytes(takes + "joined.mpg").size(), grown) << "the stream's length did not grow with the recording";
    ASSERT_FALSE(followed.samples.empty());
    ASSERT_LE(followed.samples.size(), finished.samples.size());
    // Stream by stream, the finished recording's samples from its start; the
    // last picture before the cut may decode otherwise than with what follows.
    for (DWORD index = 0; index < finished.streams; ++index) {
        const std::vector<SampleRecord> mine = OfStream(followed, index), theirs = OfStream(finished, index);
        ASSERT_LE(mine.size(), theirs.size()) << "stream " << index;
        for (size_t i = 0; i < mine.size(); ++i) {
            EXPECT_EQ(theirs[i].time, mine[i].time) << "stream " << index << ", sample " << i;
            EXPECT_EQ(theirs[i].bytes, mine[i].bytes) << "stream " << index << ", sample " << i;
            if (i + 1 < mine.size()) {
                EXPECT_EQ(theirs[i].hash, mine[i].hash) << "stream " << index << ", sample " << i;
            }
        }
    }
    std::printf(
        "the system's source: %zu of the finished recording's %zu samples; its last read ended at byte %llu, "
        "the length at its creation %llu, the length now %llu\n",
        followed.samples.size(), finished.samples.size(), static_cast<unsigned long long>(lastReadEnd),
        static_cast<unsigned long long>(atCreation), static_cast<unsigned long long>(grown));
    // Short of the end only where the source stopped asking: at the length it was told.
    if (followed.samples.size() < finished.samples.size()) {
        EXPECT_EQ(atCreation, lastReadEnd);
    }
}

}  // namespace
}  // namespace qm::test
