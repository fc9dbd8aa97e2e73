// qm_bench_mf LIST JOINED [ROUNDS]
//
// The whole joined file read through our Media Foundation byte stream over
// the segment list LIST against the runtime's own file byte stream
// (MFCreateFile) over JOINED, a file of the same bytes, in one process,
// alternating round by round: 256 KiB synchronous reads, then 256 KiB queued
// reads (BeginRead/EndRead) one after another. Prints the medians of the
// rounds' ratios as rows that scripts/bench tabulates.
#include <windows.h>
#include <mfapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"
#include "core/ReadSegmentList.h"
#include "framework/ComPointer.h"
#include "framework/UncountedObject.h"
#include "mediafoundation/JoinedByteStream.h"
#include "tools/mfplayer/SourceReaderPass.h"
#include "bench/RatioRow.h"
#include "bench/windows/Stopwatch.h"

namespace qm::bench {
namespace {

constexpr ULONG kChunk = 256 << 10;

// Outcome of reading one stream to its end. The byte count and fingerprint show whether two
// streams delivered the same data, and the seconds cover the reads and the hashing.
struct Pass {
    HRESULT hr = S_OK;
    uint64_t bytes = 0;
    uint64_t fingerprint = 0;
    double seconds = 0;
};

// Signals an event when a queued read is done. Lives on the stack of the
// reading, which waits for every read it queues.
class DoneCallback final : public UncountedObject<IMFAsyncCallback, IID_IMFAsyncCallback> {
public:
    Event done{FALSE};
    ComPointer<IMFAsyncResult> result;
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* finished) override {
        // Kept before the signal, because the reading thread passes it to EndRead as soon as it
        // wakes.
        result = ComPointer<IMFAsyncResult>::Share(finished);
        done.Signal();
        return S_OK;
    }
};

// Reads from the start until a read fails or returns no bytes. Both kinds share the loop and the
// hashing, so they differ only in how a chunk is fetched.
Pass ReadWhole(IMFByteStream* stream, bool queued) {
    Pass pass;
    std::vector<BYTE> buffer(kChunk);
    DoneCallback callback;
    // The same stream objects serve every round, so each pass has to rewind first; this happens
    // before the clock starts.
    stream->SetCurrentPosition(0);
    const double started = Now();
    for (;;) {
        ULONG count = 0;
        if (!queued) {
            pass.hr = stream->Read(buffer.data(), kChunk, &count);
        } else {
            pass.hr = stream->BeginRead(buffer.data(), kChunk, &callback, nullptr);
            // A read that could not be queued brings no callback, so waiting for it would never
            // end.
            if (FAILED(pass.hr)) break;
            // One read is in flight at a time, so the single buffer is hashed before the next read
            // overwrites it.
            callback.done.Wait(kWaitForever);
            pass.hr = stream->EndRead(callback.result.Get(), &count);
            // Drops the reference now, so that a finished result is not held while the next read
            // runs.
            callback.result.Reset();
        }
        // A successful read of zero bytes is the end of the stream and leaves hr a success.
        if (FAILED(pass.hr) || count == 0) break;
        // The seed carries the previous fingerprint and the offset, so the order of the chunks and
        // where they begin count too. Hashing is inside the timed part for both streams alike.
        pass.fingerprint = mfplayer::HashBytes(buffer.data(), count, pass.fingerprint ^ pass.bytes);
        pass.bytes += count;
    }
    pass.seconds = Now() - started;
    return pass;
}

// Takes a copy because it sorts. Seven values give the fourth smallest; 0.9 and 1.1 give their
// mean, 1.0. An empty set gives 0, which PrintRatio shows as "n/a".
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qm_bench_mf LIST JOINED [ROUNDS]\n");
        return 2;
    }
    // Text that is not a number becomes 0 in atoi and is raised to 1, so at least one round runs
    // and the medians have values.
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(MFStartup(MF_VERSION, MFSTARTUP_FULL))) return 1;
    HRESULT hr;
    std::shared_ptr<const MfPlatform> platform = MfPlatform::Load(&hr);
    auto core = std::make_shared<SegmentSourceCore>();
    SegmentList list;
    if (!platform || FAILED(ReadSegmentList(argv[1], &list)) || FAILED(core->LoadSegmentList(list))) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    // Index 0 is our stream and index 1 the runtime's; the passes below use the same indexes.
    ComPointer<IMFByteStream> streams[2];
    const ContainerHint hint = {L".avi", L"video/avi"};
    hr = JoinedByteStream::Create(platform, core, hint, streams[0].Receive());
    std::wstring joined(argv[2], argv[2] + std::char_traits<char>::length(argv[2]));
    if (SUCCEEDED(hr))
        hr = MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE, joined.c_str(),
                          streams[1].Receive());
    if (FAILED(hr)) {
        std::fprintf(stderr, "cannot open the byte streams: 0x%08lX\n", static_cast<unsigned long>(hr));
        return 1;
    }
    const char* kinds[] = {"synchronous", "queued"};
    std::vector<double> ratios[2];
    for (int round = 0; round < rounds; ++round)
        for (int kind = 0; kind < 2; ++kind) {
            Pass passes[2];
            for (int k = 0; k < 2; ++k) {
                // Swaps the order each round: round 0 reads ours first, round 1 the runtime's.
                // Effects of going first or second thus fall on both sides.
                const int side = (round + k) % 2;
                passes[side] = ReadWhole(streams[side].Get(), kind == 1);
            }
            // Times are compared only when both streams gave the same bytes; one mismatch ends the
            // program with no ratio rows.
            if (FAILED(passes[0].hr) || FAILED(passes[1].hr) || passes[0].bytes != passes[1].bytes ||
                passes[0].fingerprint != passes[1].fingerprint) {
                std::fprintf(stderr, "%s reads differ or failed: ours 0x%08lX %llu bytes, the runtime's 0x%08lX %llu\n",
                             kinds[kind], static_cast<unsigned long>(passes[0].hr),
                             static_cast<unsigned long long>(passes[0].bytes), static_cast<unsigned long>(passes[1].hr),
                             static_cast<unsigned long long>(passes[1].bytes));
                return 1;
            }
            // The runtime's time over ours: 12 ms against 10 ms gives 1.2, so above 1 means our
            // stream is faster.
            ratios[kind].push_back(passes[1].seconds / passes[0].seconds);
            // Absolute times are shown from the first round only, as a guide to scale; the ratios
            // use every round.
            if (round == 0) {
                char text[112];
                std::snprintf(text, sizeof text, "%llu bytes, ours %.1f ms, the runtime's %.1f ms (first round)",
                              static_cast<unsigned long long>(passes[0].bytes), passes[0].seconds * 1e3,
                              passes[1].seconds * 1e3);
                PrintFigure(std::string("IMFByteStream ") + kinds[kind] + " reads", text);
            }
        }
    PrintRatio("IMFByteStream, Read of 256 KiB: our byte stream / MFCreateFile's", Median(ratios[0]), Goal::AtLeast,
               1.0);
    PrintRatio("IMFByteStream, BeginRead of 256 KiB: our byte stream / MFCreateFile's", Median(ratios[1]),
               Goal::AtLeast, 1.0);
    // TerminateProcess ends the process at once with exit code 0. It neither flushes stdio nor
    // runs destructors, so the output must be flushed before it, and the streams and the platform
    // are not released on this path.
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
