/*
 * Draws a copy's progress as a single terminal line that is rewritten in place. Update and Finish
 * pass the bytes done to Draw, which has ProgressLine lay out the text from the time since
 * construction and pads it to cover the line before. When the stream is not a terminal, nothing is
 * written. The width is read once, at construction, so a later resize is not followed.
 */
#include "tools/ProgressBar.h"

#include <string>

#include "tools/OutputTarget.h"

namespace qm::tool {

namespace {
constexpr int kBarWidth = 30;
constexpr int kLeastBarWidth = 10;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
// "812 B", "48.2 MB", "3.96 GB": three figures are what the eye takes in.
std::string Size(int64_t bytes) {
    static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // Steps of 1000, stopping at the last unit: 48200000 is divided twice and becomes 48.2 MB.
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

// "0:42", "1:02:03"; "--:--" before a rate is known.
std::string TimeLeft(double seconds) {
    // The negated test also catches NaN, and ProgressLine passes -1 when there is no rate. Above
    // 1e7 seconds, some 115 days, an estimate is not shown either.
    if (!(seconds >= 0) || seconds > 1e7) return "--:--";
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

}  // namespace

std::string ProgressLine(int64_t done, int64_t total, double seconds, int columns) {
    // A total of 0 counts as complete, which avoids dividing by it.
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(total - done) / rate : -1.0;
    char figures[128], speed[32];
    std::snprintf(figures, sizeof figures, "%9s / %-9s %5.1f%%", Size(done).c_str(), Size(total).c_str(),
                  fraction * 100.0);
    std::snprintf(speed, sizeof speed, " %8.1f MB/s", rate / 1e6);
    const std::string timeLeft = " " + TimeLeft(left) + " left";
    // One column stays free: a full line may wrap, and the next carriage return would then go back
    // only to the start of the new row.
    const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    std::string line = figures;
    // Room for the time left is reserved first, so on a narrow terminal the speed is the first of
    // the two to go.
    if (line.size() + std::string(speed).size() + timeLeft.size() <= width) line += speed;
    if (line.size() + timeLeft.size() <= width) line += timeLeft;
    // The bar, as wide as it fits up to its own width, before the figures.
    const int room = static_cast<int>(width) - static_cast<int>(line.size()) - 3;
    // The 3 taken off are the brackets and the space. In 80 columns with 0:42 left, the figures,
    // speed and time take 28, 14 and 10, so the bar gets 79 - 52 - 3 = 24.
    if (room >= kLeastBarWidth) {
        const int barWidth = room < kBarWidth ? room : kBarWidth;
        // Rounded down, so the bar is not full before the end; the resize also cuts it to width
        // should done exceed total.
        std::string bar(static_cast<size_t>(fraction * barWidth), '#');
        bar.resize(static_cast<size_t>(barWidth), '.');
        line = "[" + bar + "] " + line;
    }
    return line.size() > width ? line.substr(0, width) : line;
}

// The initializers of columns and lastDraw read enabled and begin, so the class has to declare
// those two first.
ProgressBar::ProgressBar(std::FILE* terminal, int64_t totalBytes)
    : out(terminal),
      enabled(IsTerminal(terminal)),
      columns(enabled ? TerminalColumns(terminal) : 80),
      total(totalBytes),
      begin(std::chrono::steady_clock::now()),
      lastDraw(begin) {}

void ProgressBar::Update(int64_t done) {
    if (!enabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw < kRedrawInterval) return;
    lastDraw = now;
    Draw(done);
}

void ProgressBar::Finish(int64_t done) {
    if (!enabled) return;
    // Drawn whatever the redraw interval says, so that the line left on the screen shows the final
    // count.
    Draw(done);
    std::fputc('\n', out);
}

void ProgressBar::Draw(int64_t done) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const std::string line = ProgressLine(done, total, seconds, columns);
    // Padded so that a shorter redraw leaves nothing of the one before.
    std::fprintf(out, "\r%-*s", static_cast<int>(columns > 1 ? columns - 1 : 0), line.c_str());
    // The line has no newline, so a buffered stream could otherwise hold it back.
    std::fflush(out);
}

}  // namespace qm::tool
