// Playback through the registered module: recordings opened by name, their
// source found through the extension's registered class, decoded by the
// runtime's parser frame for frame as the runtime's own file source decodes
// the same virtual bytes in one file; seeking into a later segment; and bad
// input refused by the real filter, which then plays the next good load.
#include <windows.h>
#include <dshow.h>
#include <gtest/gtest.h>
#include <uuids.h>

#include <string>
#include <vector>

#include "quillmark/QuillmarkGuids.h"
#include "core/MediaSubtypes.h"
#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "framework/MediaTypeValue.h"
#include "framework/TaskMemory.h"
#include "source/ISegmentListLoad.h"
#include "tools/player/ExtensionSource.h"
#include "tools/player/FrameGrabber.h"
#include "tools/player/GraphPlayback.h"
#include "tests/com/graph/DecodingGraph.h"
#include "tests/filter/FilterTestEnvironment.h"
#include "tests/support/HresultAssertions.h"

namespace qm::test {
namespace {

struct Decoded {
    HRESULT hr = E_FAIL;
    std::string failedStep;
    std::vector<DecodedStream> streams;
};

// One run of the runtime's decoding parser over a source (null: the
// runtime's file source over the file).
Decoded Decode(IBaseFilter* source, const std::wstring& file) {
    Decoded run;
    DecodingGraph graph;
    run.hr = graph.Create();
    if (SUCCEEDED(run.hr)) run.hr = source != nullptr ? graph.AddSource(source, L"Source") : graph.AddFileSource(file);
    if (SUCCEEDED(run.hr)) run.hr = graph.ConnectParser(CLSID_DecodingStreamParser);
    if (SUCCEEDED(run.hr)) run.hr = graph.RunToEnd(120000);
    run.failedStep = graph.FailedStep();
    run.streams = graph.Streams();
    return run;
}

void ExpectSameStreams(const Decoded& ours, const Decoded& reference) {
    ASSERT_HR(S_OK, ours.hr) << "our source failed to " << ours.failedStep;
    ASSERT_HR(S_OK, reference.hr) << "the file source failed to " << reference.failedStep;
    ASSERT_EQ(ours.streams.size(), reference.streams.size());
    bool video = false;
    for (size_t i = 0; i < ours.streams.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        const DecodedStream& a = ours.streams[i];
        const DecodedStream& b = reference.streams[i];
        EXPECT_TRUE(a.majorType == b.majorType);
        EXPECT_EQ(a.samples, b.samples);
        EXPECT_EQ(a.bytes, b.bytes);
        EXPECT_EQ(a.hash, b.hash) << "decoded bytes and times, in order";
        if (a.majorType == MEDIATYPE_Video) video = a.samples > 0;
    }
    EXPECT_TRUE(video) << "video frames were decoded";
}

// The registered source for a name: created through its extension's class.
ComPointer<IBaseFilter> SourceByName(const std::string& name) {
    ComPointer<IBaseFilter> source;
    player::SourceChoice choice;
    EXPECT_HR(S_OK, player::CreateSourceForExtension(Wide(name), &source, &choice)) << name;
    EXPECT_TRUE(choice.byExtension);
    ComPointer<IUnknown> ours;
    if (source) {
        EXPECT_HR(S_OK, source->QueryInterface(IID_ISegmentListLoad, ours.ReceiveVoid())) << "our filter";
    }
    return source;
}

GUID LoadedSubtype(IBaseFilter* source) {
    ComPointer<IFileSourceFilter> files;
    EXPECT_HR(S_OK, source->QueryInterface(IID_IFileSourceFilter, files.ReceiveVoid()));
    TaskMemory<OLECHAR> name;
    MediaTypeValue type;
    EXPECT_HR(S_OK, files->GetCurFile(name.Receive(), &type));
    return type.subtype;
}

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(apartment.Result()));
        ASSERT_FALSE(FixtureFolder().empty()) << "QM_FILTER_FIXTURES names the recordings' folder";
    }
    std::string Fixture(const std::string& name) { return FixtureFolder() + name; }
    ComApartment apartment;
};

using Playback = PlaybackTest;
using BadInput = PlaybackTest;

TEST_F(Playback, EveryFrameInOrderAsFromTheFileSource) {
    struct Case {
        const char* list;
        const char* joined;
        const GUID* subtype;
    };
    const Case cases[] = {
        {"dv3\\recording.dzl", "dv3\\joined.avi", &MEDIASUBTYPE_Avi},
        {"dv12\\recording.dzl", "dv12\\joined.avi", &MEDIASUBTYPE_Avi},
        {"mpeg3\\recording.mzl", "mpeg3\\joined.mpg", &MEDIASUBTYPE_MPEG2_PROGRAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ComPointer<IBaseFilter> source = SourceByName(Fixture(c.list));
        ASSERT_TRUE(source);
        EXPECT_TRUE(LoadedSubtype(source.Get()) == *c.subtype);
        Decoded ours = Decode(source.Get(), L"");
        source.Reset();
        Decoded reference = Decode(nullptr, Wide(Fixture(c.joined)));
        ExpectSameStreams(ours, reference);
    }
}

TEST_F(Playback, SeekingIntoALaterSegmentDeliversTheFramesFromThere) {
    // Three segments of five frames at 25 per second: the third starts at 0.4 s.
    const REFERENCE_TIME segmentThree = 4000000, target = 4400000;
    std::wstring list = Wide(Fixture("dv3\\recording.dzl"));
    std::string step;

    player::FrameGrabber whole("", {}, 0);
    player::PlaybackReport wholeReport;
    ASSERT_HR(S_OK, player::GraphPlayback(&whole).Play(list, -1, 60000, &wholeReport, &step)) << step;
    ASSERT_TRUE(wholeReport.sourceIsQuillmark);
    player::FrameGrabber fromTarget("", {}, 0);
    player::PlaybackReport seekReport;
    ASSERT_HR(S_OK, player::GraphPlayback(&fromTarget).Play(list, target, 60000, &seekReport, &step)) << step;

    const auto& all = whole.Frames();
    const auto& tail = fromTarget.Frames();
    ASSERT_FALSE(tail.empty());
    ASSERT_LT(tail.size(), all.size());
    // The frames after the seek are the last ones of the whole run, in order.
    size_t first = all.size() - tail.size();
    for (size_t i = 0; i < tail.size(); ++i) {
        EXPECT_EQ(tail[i].hash, all[first + i].hash) << "frame " << i << " after the seek";
        EXPECT_EQ(tail[i].bytes, all[first + i].bytes);
    }
    EXPECT_GE(all[first].start, segmentThree) << "the first frame delivered lies in the third segment";
    EXPECT_LE(all[first].start, target);
    EXPECT_GT(all[first].start + 400000, target) << "and is the frame of the target time";
}

// Connected to the runtime's parser, the filter refuses a load of another
// recording (the parser has indexed this one) and plays the one it had.
TEST_F(Playback, ALoadWhileConnectedIsRefusedAndTheServedRecordingPlays) {
    ComPointer<IBaseFilter> source = SourceByName(Fixture("dv3\\recording.dzl"));
    ASSERT_TRUE(source);
    DecodingGraph graph;
    ASSERT_HR(S_OK, graph.Create());
    ASSERT_HR(S_OK, graph.AddSource(source.Get(), L"Source"));
    ASSERT_HR(S_OK, graph.ConnectParser(CLSID_DecodingStreamParser)) << graph.FailedStep();
    ComPointer<IAsyncReader> reader;
    ASSERT_HR(S_OK, graph.SourcePin()->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid()));
    LONGLONG before = 0, after = 0;
    ASSERT_HR(S_OK, reader->Length(&before, nullptr));

    ComPointer<IFileSourceFilter> files;
    ASSERT_HR(S_OK, source->QueryInterface(IID_IFileSourceFilter, files.ReceiveVoid()));
    EXPECT_HR(VFW_E_ALREADY_CONNECTED, files->Load(Wide(Fixture("mpeg3\\recording.mzl")).c_str(), nullptr));
    EXPECT_HR(S_OK, reader->Length(&after, nullptr));
    EXPECT_EQ(before, after) << "the parser reads the length it indexed";
    EXPECT_TRUE(LoadedSubtype(source.Get()) == MEDIASUBTYPE_Avi);

    ASSERT_HR(S_OK, graph.RunToEnd(120000)) << graph.FailedStep();
    Decoded ours;
    ours.hr = S_OK;
    ours.streams = graph.Streams();
    graph.Close();
    ExpectSameStreams(ours, Decode(nullptr, Wide(Fixture("dv3\\joined.avi"))));
}

TEST_F(BadInput, EachLoadFailsAndTheNextGoodLoadPlays) {
    ComPointer<IFileSourceFilter> files;
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_SegmentSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSourceFilter,
                                     files.ReceiveVoid()));
    const char* const bad[] = {
        "bad\\missing.dzl",    // names only files that are not there
        "bad\\badmagic.dzl",   // its first line is not a magic
        "bad\\truncated.dzl",  // its first segment is cut short
        "bad\\notavi.avi",     // no AVI inside the AVI name
    };
    for (const char* name : bad) {
        SCOPED_TRACE(name);
        EXPECT_HR(E_INVALIDARG, files->Load(Wide(Fixture(name)).c_str(), nullptr));
        if (std::string(name).find(".dzl") == std::string::npos) continue;
        // The same failure where the source is found by the list's name.
        ComPointer<IBaseFilter> byName;
        player::SourceChoice choice;
        EXPECT_HR(E_INVALIDARG, player::CreateSourceForExtension(Wide(Fixture(name)), &byName, &choice));
        EXPECT_TRUE(choice.byExtension);
    }
    ASSERT_HR(S_OK, files->Load(Wide(Fixture("dv3\\recording.dzl")).c_str(), nullptr));
    ComPointer<IBaseFilter> source;
    ASSERT_HR(S_OK, files->QueryInterface(IID_IBaseFilter, source.ReceiveVoid()));
    files.Reset();
    Decoded ours = Decode(source.Get(), L"");
    source.Reset();
    ExpectSameStreams(ours, Decode(nullptr, Wide(Fixture("dv3\\joined.avi"))));
}

}  // namespace
}  // namespace qm::test
