// qm_reader_graph_check LIST JOINED VIDEO_FRAMES FRAME_RATE
//
// A real parser pulls from the reader pin: a filter built on the reader base
// over the joined segments of LIST is connected to the runtime's decoding
// parser, and every decoded stream is counted and fingerprinted; the same is
// done with the runtime's own file source over JOINED (the same virtual bytes
// in one file). Passes when both runs decode the same streams to the same
// bytes and the decoded video pictures cover exactly the recording's
// VIDEO_FRAMES frames of 1/FRAME_RATE seconds. (The runtime's decoder may
// deliver one picture per field of interlaced video: pictures are counted by
// the frame their start time falls in.)
//
// The runtime's parser may crash while its threads are torn down at process
// exit; the report is flushed and the process ended before that can happen.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "asyncreader/AsyncReaderFilter.h"
#include "framework/ComApartment.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"
#include "source/MediaSubtypes.h"
#include "source/ReadSegmentList.h"
#include "source/SegmentSourceCore.h"
#include "tests/com/graph/DecodingGraph.h"

namespace {

using namespace qm;
using namespace qm::test;

// The reader base over the joined segments: the core is the first base, so
// its stream outlives the engine that reads it.
class JoinedReaderFilter : public SegmentSourceCore, public AsyncReaderFilter {
public:
    JoinedReaderFilter() : AsyncReaderFilter("joined reader", nullptr, &Stream(), nullptr) {}

private:
    void SubtypeLoaded(const GUID& subtype) override {
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Stream;
        type.subtype = subtype;
        type.bFixedSizeSamples = TRUE;
        type.bTemporalCompression = TRUE;
        type.lSampleSize = 1;
        SetLoadedMediaType(type);
    }
};

std::wstring Wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    return wide;
}

struct RunResult {
    HRESULT hr = E_FAIL;
    std::string failedStep;
    LONGLONG length = -1;
    std::vector<DecodedStream> streams;
};

void Report(const char* label, const RunResult& run) {
    if (FAILED(run.hr)) {
        std::printf("%s: failed to %s: 0x%08lX\n", label, run.failedStep.c_str(),
                    static_cast<unsigned long>(run.hr));
        return;
    }
    std::printf("%s: %lld bytes, %zu streams\n", label, static_cast<long long>(run.length),
                run.streams.size());
    for (size_t i = 0; i < run.streams.size(); ++i) {
        const DecodedStream& s = run.streams[i];
        std::printf("  stream %zu %s %s: %ld samples, %llu bytes, hash %016llx\n", i,
                    s.majorType == MEDIATYPE_Video   ? "video"
                    : s.majorType == MEDIATYPE_Audio ? "audio"
                                                     : GuidText(s.majorType).c_str(),
                    GuidText(s.subtype).c_str(), s.samples,
                    static_cast<unsigned long long>(s.bytes),
                    static_cast<unsigned long long>(s.hash));
    }
}

// How many of the recording's frames the pictures start in, counted from the
// first picture; the time from the first picture's start to the last one's
// end in *span.
long FramesCovered(const DecodedStream& video, long frameRate, REFERENCE_TIME* span) {
    const REFERENCE_TIME frameLength = 10000000 / frameRate;
    REFERENCE_TIME first = 0, end = 0;
    bool any = false;
    for (const SampleTimes& t : video.times) {
        if (!t.valid) continue;
        if (!any || t.start < first) first = t.start;
        if (!any || t.stop > end) end = t.stop;
        any = true;
    }
    std::set<REFERENCE_TIME> frames;
    for (const SampleTimes& t : video.times)
        if (t.valid) frames.insert((t.start - first) / frameLength);
    *span = end - first;
    return static_cast<long>(frames.size());
}

// Builds and runs one graph over the given source (null: the file source).
RunResult Decode(IBaseFilter* ours, const std::wstring& file) {
    RunResult run;
    DecodingGraph graph;
    run.hr = graph.Create();
    if (SUCCEEDED(run.hr))
        run.hr = ours != nullptr ? graph.AddSource(ours, L"Joined Reader") : graph.AddFileSource(file);
    if (SUCCEEDED(run.hr)) run.hr = graph.ConnectParser(CLSID_DecodingStreamParser);
    if (SUCCEEDED(run.hr)) {
        ComPointer<IAsyncReader> reader;
        LONGLONG available = 0;
        if (SUCCEEDED(graph.SourcePin()->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid())))
            reader->Length(&run.length, &available);
        run.hr = graph.RunToEnd(120000);
    }
    run.failedStep = graph.FailedStep();
    run.streams = graph.Streams();
    graph.Release();
    return run;
}

int Check(const char* listPath, const char* joinedPath, long videoFrames, long frameRate) {
    ComApartment apartment;
    if (FAILED(apartment.Result())) {
        std::printf("CoInitialize failed\n");
        return 1;
    }
    RunResult ours;
    {
        auto* filter = new JoinedReaderFilter;
        ComPointer<IBaseFilter> holder;
        filter->OwnQueryInterface(IID_IBaseFilter, holder.ReceiveVoid());
        SegmentList list;
        HRESULT hr = ReadSegmentList(listPath, &list);
        if (SUCCEEDED(hr)) hr = filter->LoadSegmentList(list);
        if (hr != S_OK) {
            std::printf("loading %s: 0x%08lX\n", listPath, static_cast<unsigned long>(hr));
            return 1;
        }
        ours = Decode(holder.Get(), L"");
    }
    const LONG alive = objectCount;
    RunResult theirs = Decode(nullptr, Wide(joinedPath));
    Report("joined reader", ours);
    Report("file source", theirs);

    int failures = 0;
    auto fail = [&failures](const char* what) {
        std::printf("FAIL: %s\n", what);
        ++failures;
    };
    if (FAILED(ours.hr) || FAILED(theirs.hr)) return 1;
    if (alive != 0) fail("objects of the joined reader are still alive after its graph is gone");
    if (ours.length != theirs.length) fail("the two sources report different lengths");
    if (ours.streams.size() != theirs.streams.size()) fail("different numbers of decoded streams");
    long videos = 0;
    for (size_t i = 0; i < ours.streams.size() && i < theirs.streams.size(); ++i) {
        const DecodedStream& a = ours.streams[i];
        const DecodedStream& b = theirs.streams[i];
        if (a.majorType != b.majorType || a.subtype != b.subtype) fail("a stream's type differs");
        if (a.samples != b.samples || a.bytes != b.bytes || a.hash != b.hash)
            fail("a stream decodes to different samples");
        if (a.samples == 0) fail("a stream delivered nothing");
        if (a.majorType == MEDIATYPE_Video) {
            ++videos;
            REFERENCE_TIME span = 0;
            const long covered = FramesCovered(a, frameRate, &span);
            std::printf("video: %ld pictures in %ld frames, lasting %lld\n", a.samples, covered,
                        static_cast<long long>(span));
            if (covered != videoFrames) fail("the video frames are not the recording's");
            if (span != videoFrames * (10000000 / frameRate))
                fail("the video does not last as long as the recording");
        }
    }
    if (videos != 1) fail("not exactly one video stream");
    if (failures == 0)
        std::printf("PASS: %ld video frames; every stream decodes to the same bytes\n", videoFrames);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int rc = 2;
    const long frameRate = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 0;
    if (argc != 5 || frameRate <= 0) {
        std::printf("usage: qm_reader_graph_check LIST JOINED VIDEO_FRAMES FRAME_RATE\n");
    } else {
        rc = Check(argv[1], argv[2], std::strtol(argv[3], nullptr, 10), frameRate);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
    return rc;
}
