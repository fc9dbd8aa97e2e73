#include "bench/RatioReport.h"

#include <algorithm>
#include <cstdio>

namespace qm::bench {

void RatioReport::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
        seconds[run.run_name.function_name].push_back(run.cpu_accumulated_time /
                                                      static_cast<double>(run.iterations));
    }
}

double RatioReport::MedianSeconds(const std::string& name) const {
    auto found = seconds.find(name);
    if (found == seconds.end() || found->second.empty()) return 0;
    std::vector<double> v = found->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double SpeedRatio(const RatioReport& report, const std::string& subject, const std::string& baseline) {
    const double s = report.MedianSeconds(subject), b = report.MedianSeconds(baseline);
    return s > 0 && b > 0 ? b / s : 0;
}

double CostRatio(const RatioReport& report, const std::string& subject, const std::string& baseline) {
    const double s = report.MedianSeconds(subject), b = report.MedianSeconds(baseline);
    return s > 0 && b > 0 ? s / b : 0;
}

bool RunBenchmarks(int argc, char** argv, RatioReport* report) {
    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.05";
    args.push_back(repetitions);
    args.push_back(interleave);
    args.push_back(minTime);
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
    benchmark::RunSpecifiedBenchmarks(report);
    benchmark::Shutdown();
    return true;
}

}  // namespace qm::bench
