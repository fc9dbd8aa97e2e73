// The rows every benchmark program prints and scripts/bench tabulates:
//   ratio | LABEL | VALUE | >= TARGET
//   figure | LABEL | TEXT
#pragma once

#include <string>

namespace qm::bench {

enum class Goal { AtLeast, AtMost };

// One row of the table; a value <= 0 is printed as "n/a" (the run failed).
void PrintRatio(const std::string& label, double value, Goal goal, double target);
// A figure shown beside the rows, judged by nothing.
void PrintFigure(const std::string& label, const std::string& text);

}  // namespace qm::bench
