// The rows every benchmark program prints and scripts/bench tabulates:
//   ratio | LABEL | VALUE | >= TARGET | SPREAD
//   figure | LABEL | TEXT
#pragma once

#include <string>
#include <vector>

namespace qm::bench {

enum class Goal { AtLeast, AtMost };

// One row of the table; a value <= 0 is printed as "n/a" (the run failed).
// The spread, when given, is the lowest and highest of the ratios the value
// is the median of (Spread).
void PrintRatio(const std::string& label, double value, Goal goal, double target, const std::string& spread = "");
// "LOW-HIGH" of a set of ratios; "-" when there are none.
std::string Spread(const std::vector<double>& ratios);
// A figure shown beside the rows, judged by nothing.
void PrintFigure(const std::string& label, const std::string& text);

}  // namespace qm::bench
