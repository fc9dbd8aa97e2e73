/*
 * Draws a one-line bar with sizes, percentage and average rate, rewriting the line in place.
 * Update drops calls that come too soon after the last drawing, while Finish draws regardless and
 * ends the line, so it belongs after the last Update. When the stream is no terminal, both return
 * without writing.
 */
#include "tools/ProgressBar.h"

#include <string>

#include "tools/OutputTarget.h"

namespace qm::tool {

namespace {
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
// "812 B", "48.2 MB", "3.96 GB": three figures are what the eye takes in.
std::string Size(int64_t bytes) {
    static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // Steps are of 1000, not 1024, and stop at TB: 48200000 is divided twice and reads "48.2 MB".
    while (value >= 1000.0 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    else
        std::snprintf(text, sizeof text,
                      value < 10    ? "%.2f %s"
                      : value < 100 ? "%.1f %s"
                                    : "%.0f %s",
                      value, kUnits[unit]);
    return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* terminal, int64_t totalBytes)
    : out(terminal),
      enabled(IsTerminal(terminal)),
      total(totalBytes),
      begin(std::chrono::steady_clock::now()),
      lastDraw(begin) {}

void ProgressBar::Update(int64_t done) {
    if (!enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // lastDraw starts at the construction time, so a copy done within 200 ms shows only its final
    // state.
    if (now - lastDraw < kRedrawInterval) return;
    lastDraw = now;
    Draw(done);
}

void ProgressBar::Finish(int64_t done) {
    if (!enabled) return;
    Draw(done);
    std::fputc('\n', out);
}

void ProgressBar::Draw(int64_t done) {
    // A total of 0 counts as complete, which avoids dividing by zero.
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    const int filled = static_cast<int>(fraction * kBarWidth);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double megabytes = static_cast<double>(done) / 1e6;
    const double rate = seconds > 0 ? megabytes / seconds : 0.0;
    // done must not be negative, or the cast asks for a huge string. With 50 of 200 bytes, 7.5 is
    // cut to 7 marks and 23 dots follow; past the total, resize cuts the bar back to 30.
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    // Padded so that a shorter redraw leaves nothing of the one before.
    std::fprintf(out, "\r[%s] %9s / %-9s %5.1f%% %8.1f MB/s", bar.c_str(), Size(done).c_str(), Size(total).c_str(),
                 fraction * 100.0, rate);
    std::fflush(out);
}

}  // namespace qm::tool
