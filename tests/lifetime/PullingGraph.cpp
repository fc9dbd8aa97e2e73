/*
 * Puts a source filter and a pulling input pin into one filter graph, then reads the source
 * through its IAsyncReader with several requests outstanding. Build connects the two, takes the
 * reader from the source's output pin and runs the graph. PullToEnd works on such a reader and
 * passes whole frames to a ByteCheck, so a pull has to end before Close drops the reader and stops
 * the graph.
 */
#include "tests/lifetime/PullingGraph.h"

#include <algorithm>
#include <atomic>

#include "tests/asyncreader/TestReaderFilter.h"
#include "tests/com/support/TestFilter.h"

namespace qm::test {

namespace {
// IAsyncReader takes byte positions as media times, one second of 100 ns units to the byte: byte
// 300 is time 3000000000.
constexpr LONGLONG kUnitsPerByte = 10000000;
constexpr DWORD kWaitMs = 30000;
std::atomic<long> graphsMade{0};
}  // namespace

long PullingGraph::GraphsMade() { return graphsMade; }

HRESULT PullingGraph::Fail(const char* step, HRESULT hr) {
    failedStep = step;
    return FAILED(hr) ? hr : E_FAIL;
}

// A failed step returns at once and leaves what was made so far in the members, for Close or the
// destructor to release.
HRESULT PullingGraph::Build(IBaseFilter* source) {
    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.ReceiveVoid());
    if (FAILED(hr)) return Fail("create the filter graph", hr);
    ++graphsMade;
    TestFilter* puller = TestFilter::Create(parser);
    TestPin* input = AddInputPin(puller, true);
    if (FAILED(hr = graph->AddFilter(source, L"source"))) return Fail("add the source", hr);
    if (FAILED(hr = graph->AddFilter(parser.Get(), L"parser"))) return Fail("add the parser", hr);
    ComPointer<IPin> output;
    if (FAILED(hr = source->FindPin(L"Output", output.Receive()))) return Fail("find the output pin", hr);
    if (FAILED(hr = graph->ConnectDirect(output.Get(), input->AsPin(), nullptr))) return Fail("connect", hr);
    if (FAILED(hr = output->QueryInterface(IID_IAsyncReader, reader.ReceiveVoid())))
        return Fail("get IAsyncReader", hr);
    ComPointer<IMediaControl> control;
    if (FAILED(hr = graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid())))
        return Fail("get IMediaControl", hr);
    if (FAILED(hr = control->Run())) return Fail("run", hr);
    return S_OK;
}

// The members are null afterwards, so the destructor's call after an explicit Close finds nothing
// to stop. The failed step's name is kept.
void PullingGraph::Close() {
    reader.Reset();
    if (graph) {
        ComPointer<IMediaControl> control;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaControl, control.ReceiveVoid()))) control->Stop();
    }
    graph.Reset();
    parser.Reset();
}

PullResult PullToEnd(IAsyncReader* reader, LONG frameBytes, int depth, const ByteCheck& check) {
    PullResult r;
    auto fail = [&r](const char* step, HRESULT hr) {
        if (r.failedStep.empty()) {
            r.failedStep = step;
            r.failure = FAILED(hr) ? hr : E_FAIL;
        }
    };
    LONGLONG total = 0, available = 0;
    if (reader == nullptr || FAILED(reader->Length(&total, &available))) {
        fail("ask the length", E_POINTER);
        return r;
    }
    // Rounded up, so that a short last frame counts: 1000 bytes in frames of 300 give 4, the last
    // one spanning 900 to 1000.
    r.frames = static_cast<long>((total + frameBytes - 1) / frameBytes);
    ALLOCATOR_PROPERTIES wanted{depth, frameBytes, 1, 0};
    ComPointer<IMemAllocator> allocator;
    HRESULT hr = reader->RequestAllocator(nullptr, &wanted, allocator.Receive());
    if (FAILED(hr) || FAILED(hr = allocator->Commit())) {
        fail("get an allocator", hr);
        return r;
    }
    long next = 0;
    int inFlight = 0;
    // Each round fills up to depth requests, then collects one. After a failure nothing new is
    // queued, but the requests in flight are still collected; the break on an empty flight then
    // ends the loop, as next stays below the frame count.
    while (next < r.frames || inFlight > 0) {
        while (inFlight < depth && next < r.frames && r.failedStep.empty()) {
            ComPointer<IMediaSample> sample;
            if (FAILED(hr = allocator->GetBuffer(sample.Receive(), nullptr, nullptr, 0))) {
                fail("get a buffer", hr);
                break;
            }
            REFERENCE_TIME start = LONGLONG{next} * frameBytes * kUnitsPerByte;
            REFERENCE_TIME stop = std::min<LONGLONG>(total, LONGLONG{next + 1} * frameBytes) * kUnitsPerByte;
            sample->SetTime(&start, &stop);
            // The frame number travels as the user value, so a request that completes out of order
            // is still checked at its own offset.
            if (FAILED(hr = reader->Request(sample.Get(), static_cast<DWORD_PTR>(next)))) {
                fail("queue a request", hr);
                break;
            }
            sample.Detach();  // the reference travels with the request and comes back from WaitForNext
            ++next;
            ++inFlight;
        }
        if (inFlight == 0) break;
        ComPointer<IMediaSample> sample;
        DWORD_PTR user = 0;
        hr = reader->WaitForNext(kWaitMs, sample.Receive(), &user);
        if (!sample) {
            fail("collect a request", hr);
            break;
        }
        --inFlight;
        const LONGLONG at = static_cast<LONGLONG>(user) * frameBytes;
        const long want = static_cast<long>(std::min<LONGLONG>(frameBytes, total - at));
        BYTE* bytes = nullptr;
        const long got = sample->GetActualDataLength();
        // A short or failed frame adds to neither byte count and shows only in Lost().
        if (hr == S_OK && got == want && SUCCEEDED(sample->GetPointer(&bytes))) {
            const int64_t wrong = check(at, bytes, got);
            r.wrongBytes += wrong;
            r.bytes += got;
            if (wrong == 0) ++r.good;
        }
    }
    allocator->Decommit();
    return r;
}

}  // namespace qm::test
