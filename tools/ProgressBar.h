// The progress of a long copy on standard error, shown only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qm::tool {

// One redraw of the bar: "[####....]  48.2 MB / 3.96 GB  12.2%  85.1 MB/s
// 0:42 left", at most columns - 1 characters wide (the last column would
// wrap on some terminals); the bar gives way first, then the rate.
std::string ProgressLine(int64_t done, int64_t total, double seconds, int columns);

class ProgressBar {
public:
    // A null terminal (-q) shows nothing.
    ProgressBar(std::FILE* terminal, int64_t total);
    // Redraws at most a few times a second.
    void Update(int64_t done);
    // Draws the final state and ends the line.
    void Finish(int64_t done);

private:
    void Draw(int64_t done);

    std::FILE* out;
    bool enabled;
    int columns;
    int64_t total;
    std::chrono::steady_clock::time_point begin;
    std::chrono::steady_clock::time_point lastDraw;
};

}  // namespace qm::tool
