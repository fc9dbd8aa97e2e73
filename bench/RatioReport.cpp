/*
 * Registers passes as manually timed benchmarks and condenses their repetitions into medians.
 * Registration has to come before RunBenchmarks, which runs what is registered and hands the
 * results to the RatioReport. The averages per iteration travel from the benchmark bodies to the
 * report as counters called "subject" and "baseline", so both sides must spell these alike. The
 * report files them under the registered name, and the queries need that same string and a
 * finished run.
 */
#include "bench/RatioReport.h"

#include <time.h>

#include <algorithm>
#include <utility>

namespace qm::bench {
namespace {

// Counts the calling thread's CPU time alone: sleeping, or work that a pass hands to another
// thread, does not show.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double WallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

using Clock = double (*)();

// Times one pass into *total; false when the pass failed.
bool Timed(const Pass& pass, double* total, Clock clock = ThreadSeconds) {
    const double start = clock();
    const bool done = pass();
    *total += clock() - start;
    return done;
}

// Takes a copy because it sorts. An even count averages the middle two, so 1, 2, 4, 10 gives 3; an
// empty set gives 0, which PrintRatio shows as "n/a".
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void RegisterPairOn(const std::string& name, Pass subject, Pass baseline, Clock clock, Pass prepare) {
    // The passes are captured by value: the body runs later, inside RunBenchmarks, when the
    // registering call has returned.
    benchmark::RegisterBenchmark(name.c_str(), [subject, baseline, clock, prepare](benchmark::State& state) {
        double subjectTotal = 0, baselineTotal = 0;
        bool subjectFirst = true;
        // Each pass with what it needs done first, untimed.
        auto subjectPass = [&] { return (!prepare || prepare()) && Timed(subject, &subjectTotal, clock); };
        // A prepare that fails also fails the pass, before its work starts; an empty one, as
        // RegisterPair gives, is skipped.
        auto baselinePass = [&] { return (!prepare || prepare()) && Timed(baseline, &baselineTotal, clock); };
        for (auto _ : state) {
            const double before = subjectTotal + baselineTotal;
            const bool done = subjectFirst ? subjectPass() && baselinePass() : baselinePass() && subjectPass();
            if (!done) {
                // The run is marked as failed and leaves without counters; ReportRuns passes over
                // it.
                state.SkipWithError("a pass failed");
                return;
            }
            // The totals grow over the iterations, so the difference is this iteration's part:
            // 0.30 s before and 0.42 s after report 0.12 s, both sides together.
            state.SetIterationTime(subjectTotal + baselineTotal - before);
            subjectFirst = !subjectFirst;
        }
        const auto n = static_cast<double>(state.iterations());
        state.counters["subject"] = subjectTotal / n;
        state.counters["baseline"] = baselineTotal / n;
    })->UseManualTime();
}

}  // namespace

void RegisterPair(const std::string& name, Pass subject, Pass baseline) {
    RegisterPairOn(name, std::move(subject), std::move(baseline), ThreadSeconds, nullptr);
}

void RegisterWallPair(const std::string& name, Pass subject, Pass baseline, Pass prepare) {
    RegisterPairOn(name, std::move(subject), std::move(baseline), WallSeconds, std::move(prepare));
}

void RegisterSingle(const std::string& name, Pass pass) {
    benchmark::RegisterBenchmark(name.c_str(), [pass](benchmark::State& state) {
        double total = 0;
        for (auto _ : state) {
            const double before = total;
            if (!Timed(pass, &total)) {
                state.SkipWithError("a pass failed");
                return;
            }
            state.SetIterationTime(total - before);
        }
        state.counters["subject"] = total / static_cast<double>(state.iterations());
    })->UseManualTime();
}

void RatioReport::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions the library also reports aggregates such as mean and median; stored
        // here, they would count as further repetitions.
        if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
        auto subject = run.counters.find("subject");
        auto baseline = run.counters.find("baseline");
        if (subject == run.counters.end()) continue;
        // The function name is the registered name without the "/manual_time" the library appends
        // to the full one, so lookups by the registered name match.
        passes[run.run_name.function_name].push_back(
            {subject->second.value, baseline == run.counters.end() ? 0.0 : baseline->second.value});
    }
}

std::vector<double> RatioReport::SpeedRatios(const std::string& pair) const {
    std::vector<double> ratios;
    auto found = passes.find(pair);
    if (found == passes.end()) return ratios;
    // A single's baseline is stored as 0 and drops out here. Subject 0.5 s against baseline 1 s
    // gives 2.
    for (const auto& [s, b] : found->second)
        if (s > 0 && b > 0) ratios.push_back(b / s);
    return ratios;
}

double RatioReport::SpeedRatio(const std::string& pair) const { return Median(SpeedRatios(pair)); }

std::string RatioReport::SpeedSpread(const std::string& pair) const { return Spread(SpeedRatios(pair)); }

std::string RatioReport::CostSpread(const std::string& pair) const {
    std::vector<double> ratios = SpeedRatios(pair);
    // SpeedRatios keeps only positive times, so nothing divides by zero. Inverting swaps the ends:
    // speeds of 2 to 4 become costs of 0.25 to 0.5.
    for (double& r : ratios) r = 1 / r;
    return Spread(ratios);
}

double RatioReport::CostRatio(const std::string& pair) const {
    const double speed = SpeedRatio(pair);
    // The inverse of the median, not the median of inverses: speeds 1 and 3 give 1 / 2 = 0.5, not
    // 0.67.
    return speed > 0 ? 1 / speed : 0;
}

double RatioReport::SubjectSeconds(const std::string& pair) const {
    auto found = passes.find(pair);
    if (found == passes.end()) return 0;
    std::vector<double> v;
    for (const auto& p : found->second) v.push_back(p.first);
    return Median(v);
}

double RatioReport::BaselineSeconds(const std::string& pair) const {
    auto found = passes.find(pair);
    if (found == passes.end()) return 0;
    std::vector<double> v;
    for (const auto& p : found->second) v.push_back(p.second);
    return Median(v);
}

double RatioReport::Seconds(const std::string& single) const { return SubjectSeconds(single); }

bool RunBenchmarks(int argc, char** argv, RatioReport* report) {
    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.05";
    args.push_back(repetitions);
    args.push_back(interleave);
    args.push_back(minTime);
    // The caller's flags go last because the library lets a later flag replace an earlier one.
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // Initialize has removed the flags it knows and lowered count, so whatever is left after the
    // program name was not understood.
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
    benchmark::RunSpecifiedBenchmarks(report);
    benchmark::Shutdown();
    return true;
}

}  // namespace qm::bench
