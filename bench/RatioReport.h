// Turns benchmark runs into ratio rows: each subject against a baseline
// measured in the same run, as the median over interleaved repetitions.
// The rows are printed with bench/RatioRow.h.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/RatioRow.h"

namespace qm::bench {

class RatioReport : public benchmark::ConsoleReporter {
public:
    // Plain text: the rows are read back by a script.
    RatioReport() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override;
    // The median over repetitions of the CPU seconds one iteration took;
    // 0 when the benchmark did not run or failed. CPU time, not wall time:
    // on a shared machine a descheduled process would be charged for its
    // neighbours.
    double MedianSeconds(const std::string& name) const;

private:
    std::map<std::string, std::vector<double>> seconds;
};

// Baseline time over subject time: above 1 when the subject is faster.
double SpeedRatio(const RatioReport& report, const std::string& subject, const std::string& baseline);
// Subject time over baseline time.
double CostRatio(const RatioReport& report, const std::string& subject, const std::string& baseline);

// Runs every registered benchmark with repetitions in random interleaved
// order (the machine's drift then reaches subject and baseline alike);
// flags on the command line override these defaults. False when a flag is
// not understood.
bool RunBenchmarks(int argc, char** argv, RatioReport* report);

}  // namespace qm::bench
