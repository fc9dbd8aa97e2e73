// Measures pieces of work against baselines in the same run and turns the
// runs into ratio rows (printed with bench/RatioRow.h). A pair runs one pass
// of the subject and one of the baseline in each iteration, back to back and
// in turns, so that both meet the machine in the same state; each pass is
// timed by the thread's CPU clock (on a shared machine a descheduled process
// would be charged wall time for its neighbours). The ratios are medians over
// repetitions, which run in random interleaved order.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/RatioRow.h"

namespace qm::bench {

// One pass of a piece of work; false when it failed.
using Pass = std::function<bool()>;

void RegisterPair(const std::string& name, Pass subject, Pass baseline);
// A pair timed by the wall clock, for work that other processes do for the
// caller (a file system's daemon): prepare runs before each pass of either
// side, untimed (the state both must meet: caches dropped, or filled).
void RegisterWallPair(const std::string& name, Pass subject, Pass baseline, Pass prepare);
// A piece of work timed on its own.
void RegisterSingle(const std::string& name, Pass pass);

class RatioReport : public benchmark::ConsoleReporter {
public:
    // Plain text: the rows are read back by a script.
    RatioReport() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override;

    // Of a pair, medians over repetitions: baseline time over subject time
    // (above 1 when the subject is faster), its inverse, and each side's
    // seconds per pass. 0 when the pair did not run or failed.
    double SpeedRatio(const std::string& pair) const;
    double CostRatio(const std::string& pair) const;
    // The lowest and highest of the repetitions' ratios, as Spread prints them.
    std::string SpeedSpread(const std::string& pair) const;
    std::string CostSpread(const std::string& pair) const;
    double SubjectSeconds(const std::string& pair) const;
    double BaselineSeconds(const std::string& pair) const;
    // Of a single piece of work, seconds per pass.
    double Seconds(const std::string& single) const;

private:
    // Per repetition of a pair, baseline time over subject time.
    std::vector<double> SpeedRatios(const std::string& pair) const;

    // Per repetition: subject and baseline seconds per pass (a single's in first).
    std::map<std::string, std::vector<std::pair<double, double>>> passes;
};

// Runs every registered benchmark with repetitions in random interleaved
// order; flags on the command line override these defaults. False when a
// flag is not understood.
bool RunBenchmarks(int argc, char** argv, RatioReport* report);

}  // namespace qm::bench
