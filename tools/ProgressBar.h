// The progress of a long copy on standard error, shown only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace qm::tool {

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
    int64_t total;
    std::chrono::steady_clock::time_point begin;
    std::chrono::steady_clock::time_point lastDraw;
};

}  // namespace qm::tool
