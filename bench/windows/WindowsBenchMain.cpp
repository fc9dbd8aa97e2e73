// qm_bench_windows MODULE pull LIST JOINED [ROUNDS]
// qm_bench_windows MODULE first-frame NAME LIST JOINED [ROUNDS [TARGET]]
//
// The segment source filter of MODULE (quillmark.ax, loaded from its path)
// over the segment list LIST against the runtime's File Source (Async) over
// JOINED, a file holding the same bytes as the virtual file, in one process,
// alternating round by round; prints the median of the rounds' ratios as
// rows that scripts/bench tabulates.
//   pull         the whole file through each source pin's IAsyncReader: 4
//                queued samples of 256 KiB, then synchronous 256 KiB reads
//   first-frame  from Load to the first decoded video frame in a graph
#include <dshow.h>
#include <uuids.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "quillmark/QuillmarkGuids.h"
#include "framework/ComApartment.h"
#include "framework/ComPointer.h"
#include "bench/RatioRow.h"
#include "bench/windows/FirstFrameGraph.h"
#include "bench/windows/ReaderPull.h"
#include "bench/windows/ServerModule.h"

namespace qm::bench {
namespace {

// 262144 bytes. The row labels printed by Pulls spell out this size and the queue depth below as
// text, so all of them change together.
constexpr LONG kSampleSize = 256 << 10;
constexpr long kQueued = 4;

// With a length of -1 the count includes the terminating null: "abc" gives n = 4 and a string of
// 3, and the second call writes its null over the string's own terminator. Empty text and a failed
// conversion both give an empty string.
std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    return wide;
}

// Takes a copy, so sorting leaves the caller's values in round order for Spread. {3, 1, 2, 10}
// gives (2 + 3) / 2 = 2.5; no values give 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Which source a round makes: ours over the list, or the runtime's over the file.
struct Sources {
    // Borrowed: the module has to outlive this struct and every filter Make returns.
    ServerModule& module;
    std::wstring list;
    std::wstring joined;

    // CoCreateInstance needs COM initialised on this thread, which Main does first. Callers pass
    // ours as true for side 0, and index their arrays the same way.
    HRESULT Make(bool ours, ComPointer<IBaseFilter>* filter) {
        if (ours) return module.CreateFilter(CLSID_SegmentSourceFilter, filter->Receive());
        return CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                filter->ReceiveVoid());
    }
    HRESULT Load(bool ours, IBaseFilter* filter) {
        ComPointer<IFileSourceFilter> loader;
        HRESULT hr = filter->QueryInterface(IID_IFileSourceFilter, loader.ReceiveVoid());
        return SUCCEEDED(hr) ? loader->Load((ours ? list : joined).c_str(), nullptr) : hr;
    }
};

// Looks at the first pin only. Next returns S_FALSE, a success code, when the filter has no pin,
// hence the comparison with S_OK rather than FAILED.
HRESULT ReaderOf(IBaseFilter* filter, ComPointer<IAsyncReader>* reader) {
    ComPointer<IEnumPins> pins;
    ComPointer<IPin> pin;
    HRESULT hr = filter->EnumPins(pins.Receive());
    if (FAILED(hr)) return hr;
    if (pins->Next(1, pin.Receive(), nullptr) != S_OK) return E_FAIL;
    return pin->QueryInterface(IID_IAsyncReader, reader->ReceiveVoid());
}

// Both filters are made and loaded once, before the first round, so opening the files is not part
// of any pull's time. Returns 1 on a failure or differing bytes and 0 otherwise, whatever the
// ratios turn out to be.
int Pulls(Sources& sources, int rounds) {
    ComPointer<IBaseFilter> filters[2];
    ComPointer<IAsyncReader> readers[2];
    for (int side = 0; side < 2; ++side) {
        const bool ours = side == 0;
        HRESULT hr = sources.Make(ours, &filters[side]);
        if (SUCCEEDED(hr)) hr = sources.Load(ours, filters[side].Get());
        if (SUCCEEDED(hr)) hr = ReaderOf(filters[side].Get(), &readers[side]);
        if (FAILED(hr)) {
            std::fprintf(stderr, "%s source: 0x%08lX\n", ours ? "our" : "the runtime's",
                         static_cast<unsigned long>(hr));
            return 1;
        }
    }
    const char* kinds[] = {"queued", "synchronous"};
    std::vector<double> ratios[2];
    // Our queued pull against our own synchronous one, round by round.
    std::vector<double> queuedOverSync;
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
        double ours[2] = {0, 0};
        for (int kind = 0; kind < 2; ++kind) {
            Pull pulls[2];
            // The order changes every round, so that neither side always goes first.
            for (int k = 0; k < 2; ++k) {
                // Round 0 runs sides 0, 1 and round 1 runs sides 1, 0. Results are stored by side,
                // not by turn, so pulls[0] is ours in every round.
                const int side = (round + k) % 2;
                pulls[side] = kind == 0 ? PullQueued(readers[side].Get(), kSampleSize, kQueued)
                                        : PullSynchronous(readers[side].Get(), kSampleSize);
            }
            if (FAILED(pulls[0].hr) || FAILED(pulls[1].hr)) {
                std::fprintf(stderr, "%s pull failed: ours 0x%08lX, the runtime's 0x%08lX\n", kinds[kind],
                             static_cast<unsigned long>(pulls[0].hr), static_cast<unsigned long>(pulls[1].hr));
                return 1;
            }
            // One mismatch in any round sticks. It is reported only after the loop, and then no
            // ratio is printed, since times for different bytes do not compare.
            same = same && pulls[0].bytes == pulls[1].bytes && pulls[0].fingerprint == pulls[1].fingerprint;
            // The runtime's time over ours is our relative speed: 25 ms against our 20 ms gives
            // 1.25, and a higher value is better.
            ratios[kind].push_back(pulls[1].seconds / pulls[0].seconds);
            ours[kind] = pulls[0].seconds;
            if (round == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "%lld bytes, ours %.1f ms, the runtime's %.1f ms (first round)",
                              static_cast<long long>(pulls[0].bytes), pulls[0].seconds * 1e3, pulls[1].seconds * 1e3);
                PrintFigure(std::string("IAsyncReader ") + kinds[kind] + " pull", text);
            }
        }
        // Synchronous time over queued time, again a speed: 8 ms synchronous and 10 ms queued give
        // 0.8, just meeting the goal below.
        queuedOverSync.push_back(ours[1] / ours[0]);
    }
    if (!same) {
        std::fprintf(stderr, "the two sources delivered different bytes\n");
        return 1;
    }
    PrintRatio("IAsyncReader, 4 queued samples of 256 KiB: our filter / the runtime's file source", Median(ratios[0]),
               Goal::AtLeast, 1.0, Spread(ratios[0]));
    PrintRatio("IAsyncReader, SyncRead of 256 KiB: our filter / the runtime's file source", Median(ratios[1]),
               Goal::AtLeast, 1.0, Spread(ratios[1]));
    PrintRatio("IAsyncReader, our filter: 4 queued samples of 256 KiB / our SyncRead of 256 KiB",
               Median(queuedOverSync), Goal::AtLeast, 0.8, Spread(queuedOverSync));
    return 0;
}

// Unlike Pulls, this makes a new filter for every measurement, because loading is part of what is
// timed. The rounds must be at least 1, since the means divide by them; Main sees to that.
int FirstFrames(Sources& sources, const std::string& name, int rounds, double target) {
    std::vector<double> ratios;
    double seconds[2] = {0, 0}, loads[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        FirstFrame times[2];
        for (int k = 0; k < 2; ++k) {
            const int side = (round + k) % 2;
            const bool ours = side == 0;
            ComPointer<IBaseFilter> filter;
            HRESULT hr = sources.Make(ours, &filter);
            if (FAILED(hr)) {
                std::fprintf(stderr, "cannot make the source: 0x%08lX\n", static_cast<unsigned long>(hr));
                return 1;
            }
            IBaseFilter* source = filter.Get();
            // Load is handed over as a callable so that it can be timed along with the rest. The
            // lambda refers to locals of this iteration, and filter keeps the source alive until
            // the iteration ends.
            times[side] = TimeFirstFrame(source, [&] { return sources.Load(ours, source); });
            if (FAILED(times[side].hr)) {
                std::fprintf(stderr, "%s source failed to %s: 0x%08lX\n", ours ? "our" : "the runtime's",
                             times[side].failedStep.c_str(), static_cast<unsigned long>(times[side].hr));
                return 1;
            }
        }
        // Ours over the runtime's, the reverse of Pulls: this is a ratio of times, so lower is
        // better. 30 ms against 20 ms gives 1.5.
        ratios.push_back(times[0].seconds / times[1].seconds);
        seconds[0] += times[0].seconds;
        seconds[1] += times[1].seconds;
        loads[0] += times[0].loadSeconds;
        loads[1] += times[1].loadSeconds;
    }
    char text[128];
    // These are means over all rounds, while the ratio row takes the median of the per-round
    // ratios, so dividing the two printed times need not give that ratio.
    std::snprintf(text, sizeof text, "ours %.1f ms (Load %.1f), the runtime's %.1f ms (Load %.1f), mean of %d",
                  seconds[0] * 1e3 / rounds, loads[0] * 1e3 / rounds, seconds[1] * 1e3 / rounds,
                  loads[1] * 1e3 / rounds, rounds);
    PrintFigure("Load to first decoded frame, " + name, text);
    PrintRatio("Load to first decoded frame, " + name + ": our filter / the runtime's file source on one file",
               Median(ratios), Goal::AtMost, target, Spread(ratios));
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: qm_bench_windows MODULE pull LIST JOINED [ROUNDS]\n"
                 "       qm_bench_windows MODULE first-frame NAME LIST JOINED [ROUNDS [TARGET]]\n");
    return 2;
}

// Exit codes: 0 when the measurements completed, 1 when something failed, 2 for wrong arguments.
int Main(int argc, char** argv) {
    if (argc < 5) return Usage();
    const std::string mode = argv[2];
    const bool pull = mode == "pull";
    if (!pull && (mode != "first-frame" || argc < 6)) return Usage();
    // Index of LIST, with JOINED after it and ROUNDS after that. NAME takes argv[3] in first-frame
    // mode and shifts them by one.
    const int first = pull ? 3 : 4;
    // atoi gives 0 for text that is no number, which becomes 1 round, as does a negative count.
    // Without the argument there are 7.
    const int rounds = argc > first + 2 ? std::max(1, std::atoi(argv[first + 2])) : 7;
    // Declared before the module so that it is destroyed after it. The filters are locals of the
    // functions called below and are released before either goes.
    ComApartment apartment;
    if (FAILED(apartment.Result())) return 1;
    ServerModule module(argv[1]);
    if (!module.IsLoaded()) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    Sources sources{module, Wide(argv[first]), Wide(argv[first + 1])};
    // The first frame's ratio is at most TARGET; 1.5 unless given.
    const double target = !pull && argc > first + 3 ? std::atof(argv[first + 3]) : 1.5;
    // A TARGET that is zero, negative or not a number falls back to 1.5.
    return pull ? Pulls(sources, rounds) : FirstFrames(sources, argv[3], rounds, target > 0 ? target : 1.5);
}

}  // namespace
}  // namespace qm::bench

int main(int argc, char** argv) { return qm::bench::Main(argc, argv); }
