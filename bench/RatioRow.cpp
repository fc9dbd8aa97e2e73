/*
 * Writes result rows to standard output and flushes after each one, so that a row reaches a pipe
 * or log at once even if the program stops later.
 */
#include "bench/RatioRow.h"

#include <algorithm>
#include <cstdio>

namespace qm::bench {

void PrintRatio(const std::string& label, double value, Goal goal, double target, const std::string& spread) {
    const char* op = goal == Goal::AtLeast ? ">=" : "<=";
    const std::string tail = spread.empty() ? "" : " | " + spread;
    if (value > 0)
        std::printf("ratio | %s | %.3f | %s %.2f%s\n", label.c_str(), value, op, target, tail.c_str());
    else
        std::printf("ratio | %s | n/a | %s %.2f%s\n", label.c_str(), op, target, tail.c_str());
    std::fflush(stdout);
}

std::string Spread(const std::vector<double>& ratios) {
    if (ratios.empty()) return "-";
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    // Holds both numbers and the dash; snprintf cuts a longer text short instead of writing past
    // the end.
    char text[48];
    std::snprintf(text, sizeof text, "%.3f-%.3f", *low, *high);
    return text;
}

void PrintFigure(const std::string& label, const std::string& text) {
    std::printf("figure | %s | %s\n", label.c_str(), text.c_str());
    std::fflush(stdout);
}

}  // namespace qm::bench
