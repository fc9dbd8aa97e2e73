// qm_reader_graph_check LIST JOINED VIDEO_FRAMES FRAME_RATE
// qm_reader_graph_check --bytes LIST JOINED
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
// With --bytes, nothing is decoded: the whole virtual file is read through
// the pin's IAsyncReader, queued into the pin's own allocator's samples and
// synchronously, and must equal JOINED byte for byte (for streams the
// runtime's parser cannot decode).
//
// The runtime's parser may crash while its threads are torn down at process
// exit; the report is flushed and the process ended before that can happen.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/MediaSubtypes.h"
#include "core/ReadSegmentList.h"
#include "core/SegmentSourceCore.h"
#include "framework/ComApartment.h"
#include "framework/ComObjectBase.h"
#include "framework/ComPointer.h"
#include "asyncreader/AsyncReaderFilter.h"
#include "tests/com/graph/DecodingGraph.h"

namespace {

using namespace qm;
using namespace qm::test;

// The reader base over the joined segments: the core is the first base, so
// its stream outlives the engine that reads it.
class JoinedReaderFilter : public SegmentSourceCore, public AsyncReaderFilter {
public:
    JoinedReaderFilter() : AsyncReaderFilter(nullptr, &Stream(), nullptr) {}

private:
    void SubtypeLoaded(const GUID& loaded) override {
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Stream;
        type.subtype = loaded;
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
        std::printf("%s: failed to %s: 0x%08lX\n", label, run.failedStep.c_str(), static_cast<unsigned long>(run.hr));
        return;
    }
    std::printf("%s: %lld bytes, %zu streams\n", label, static_cast<long long>(run.length), run.streams.size());
    for (size_t i = 0; i < run.streams.size(); ++i) {
        const DecodedStream& s = run.streams[i];
        std::printf("  stream %zu %s %s: %ld samples, %llu bytes, hash %016llx\n", i,
                    s.majorType == MEDIATYPE_Video   ? "video"
                    : s.majorType == MEDIATYPE_Audio ? "audio"
                                                     : GuidText(s.majorType).c_str(),
                    GuidText(s.subtype).c_str(), s.samples, static_cast<unsigned long long>(s.bytes),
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
    graph.Close();
    return run;
}

std::vector<BYTE> ReadWholeFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

HRESULT LoadJoinedReader(const char* listPath, ComPointer<IBaseFilter>* holder, JoinedReaderFilter** filter) {
    *filter = new JoinedReaderFilter;
    (*filter)->OwnQueryInterface(IID_IBaseFilter, holder->ReceiveVoid());
    SegmentList list;
    HRESULT hr = ReadSegmentList(listPath, &list);
    if (SUCCEEDED(hr)) hr = (*filter)->LoadSegmentList(list);
    if (hr != S_OK) std::printf("loading %s: 0x%08lX\n", listPath, static_cast<unsigned long>(hr));
    return hr;
}

// Queued reads of every chunk of the file, a few in flight at a time; the
// last chunk asks past the end and is cut there.
bool QueuedReadsMatch(IAsyncReader* reader, const std::vector<BYTE>& expected) {
    constexpr LONG chunk = 65536;
    ALLOCATOR_PROPERTIES props{4, chunk, 0, 0};
    ComPointer<IMemAllocator> allocator;
    HRESULT hr = reader->RequestAllocator(nullptr, &props, allocator.Receive());
    if (FAILED(hr) || FAILED(hr = allocator->Commit())) {
        std::printf("allocator: 0x%08lX\n", static_cast<unsigned long>(hr));
        return false;
    }
    const LONGLONG total = static_cast<LONGLONG>(expected.size());
    LONGLONG next = 0;
    int inFlight = 0;
    bool same = true;
    while (same && (next < total || inFlight > 0)) {
        while (next < total && inFlight < props.cBuffers) {
            ComPointer<IMediaSample> sample;
            if (FAILED(allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0))) return false;
            REFERENCE_TIME start = next * ReaderOutputPin::UnitsPerByte;
            REFERENCE_TIME stop = (next + chunk) * ReaderOutputPin::UnitsPerByte;
            sample->SetTime(&start, &stop);
            if (FAILED(hr = reader->Request(sample.Get(), static_cast<DWORD_PTR>(next)))) {
                std::printf("Request at %lld: 0x%08lX\n", static_cast<long long>(next), static_cast<unsigned long>(hr));
                return false;
            }
            sample.Detach();  // the reference travels with the request and comes back from WaitForNext
            next += chunk;
            ++inFlight;
        }
        ComPointer<IMediaSample> done;
        DWORD_PTR at = 0;
        hr = reader->WaitForNext(10000, done.Receive(), &at);
        if (!done) {
            std::printf("WaitForNext: 0x%08lX\n", static_cast<unsigned long>(hr));
            return false;
        }
        --inFlight;
        const LONGLONG position = static_cast<LONGLONG>(at);
        const LONG want = static_cast<LONG>(std::min<LONGLONG>(chunk, total - position));
        BYTE* data = nullptr;
        done->GetPointer(&data);
        if (hr != S_OK || done->GetActualDataLength() != want ||
            std::memcmp(data, expected.data() + position, want) != 0) {
            std::printf("queued read at %lld: 0x%08lX, %ld bytes of %ld, or other bytes\n",
                        static_cast<long long>(position), static_cast<unsigned long>(hr), done->GetActualDataLength(),
                        want);
            same = false;
        }
    }
    allocator->Decommit();
    return same;
}

// Synchronous reads of odd sizes at odd places, the last one past the end.
bool SyncReadsMatch(IAsyncReader* reader, const std::vector<BYTE>& expected) {
    const LONGLONG total = static_cast<LONGLONG>(expected.size());
    std::vector<BYTE> buffer(100003);
    for (LONGLONG position = 0; position < total; position += 333331) {
        const LONG length = static_cast<LONG>(buffer.size());
        const LONG present = static_cast<LONG>(std::min<LONGLONG>(length, total - position));
        HRESULT hr = reader->SyncRead(position, length, buffer.data());
        if (hr != (present == length ? S_OK : S_FALSE) ||
            std::memcmp(buffer.data(), expected.data() + position, present) != 0) {
            std::printf("SyncRead at %lld: 0x%08lX or other bytes\n", static_cast<long long>(position),
                        static_cast<unsigned long>(hr));
            return false;
        }
    }
    return true;
}

int CheckBytes(const char* listPath, const char* joinedPath) {
    ComApartment apartment;
    const std::vector<BYTE> expected = ReadWholeFile(joinedPath);
    if (expected.empty()) {
        std::printf("cannot read %s\n", joinedPath);
        return 1;
    }
    bool same = false;
    LONGLONG total = -1, available = -1;
    {
        ComPointer<IBaseFilter> holder;
        JoinedReaderFilter* filter = nullptr;
        if (LoadJoinedReader(listPath, &holder, &filter) != S_OK) return 1;
        ComPointer<IAsyncReader> reader;
        filter->OutputPin().AsPin()->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid());
        reader->Length(&total, &available);
        same = total == static_cast<LONGLONG>(expected.size()) && QueuedReadsMatch(reader.Get(), expected) &&
               SyncReadsMatch(reader.Get(), expected);
    }
    if (objectCount != 0) {
        std::printf("FAIL: %ld objects alive after the reader is gone\n", static_cast<long>(objectCount));
        return 1;
    }
    if (!same) {
        std::printf("FAIL: the pin's bytes (length %lld) differ from %s (%zu bytes)\n", static_cast<long long>(total),
                    joinedPath, expected.size());
        return 1;
    }
    std::printf("PASS: %lld bytes through Request and SyncRead, identical\n", static_cast<long long>(total));
    return 0;
}

int Check(const char* listPath, const char* joinedPath, long videoFrames, long frameRate) {
    ComApartment apartment;
    if (FAILED(apartment.Result())) {
        std::printf("CoInitialize failed\n");
        return 1;
    }
    RunResult ours;
    {
        ComPointer<IBaseFilter> holder;
        JoinedReaderFilter* filter = nullptr;
        if (LoadJoinedReader(listPath, &holder, &filter) != S_OK) return 1;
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
            if (span != videoFrames * (10000000 / frameRate)) fail("the video does not last as long as the recording");
        }
    }
    if (videos != 1) fail("not exactly one video stream");
    if (failures == 0) std::printf("PASS: %ld video frames; every stream decodes to the same bytes\n", videoFrames);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int rc = 2;
    const long frameRate = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 0;
    if (argc == 4 && std::strcmp(argv[1], "--bytes") == 0) {
        rc = CheckBytes(argv[2], argv[3]);
    } else if (argc != 5 || frameRate <= 0) {
        std::printf(
            "usage: qm_reader_graph_check LIST JOINED VIDEO_FRAMES FRAME_RATE\n"
            "       qm_reader_graph_check --bytes LIST JOINED\n");
    } else {
        rc = Check(argv[1], argv[2], std::strtol(argv[3], nullptr, 10), frameRate);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(rc));
    return rc;
}
