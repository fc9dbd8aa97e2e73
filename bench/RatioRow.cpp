#include "bench/RatioRow.h"

#include <cstdio>

namespace qm::bench {

void PrintRatio(const std::string& label, double value, Goal goal, double target) {
    const char* op = goal == Goal::AtLeast ? ">=" : "<=";
    if (value > 0)
        std::printf("ratio | %s | %.3f | %s %.2f\n", label.c_str(), value, op, target);
    else
        std::printf("ratio | %s | n/a | %s %.2f\n", label.c_str(), op, target);
    std::fflush(stdout);
}

void PrintFigure(const std::string& label, const std::string& text) {
    std::printf("figure | %s | %s\n", label.c_str(), text.c_str());
    std::fflush(stdout);
}

}  // namespace qm::bench
