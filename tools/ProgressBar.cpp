#include "tools/ProgressBar.h"

#include <string>

#ifdef _WIN32
#include <io.h>
#define QM_ISATTY _isatty
#define QM_FILENO _fileno
#else
#include <unistd.h>
#define QM_ISATTY isatty
#define QM_FILENO fileno
#endif

namespace qm::tool {

namespace {
constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
}  // namespace

ProgressBar::ProgressBar(std::FILE* terminal, int64_t totalBytes)
    : out(terminal),
      enabled(terminal != nullptr && QM_ISATTY(QM_FILENO(terminal)) != 0),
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
    Draw(done);
    std::fputc('\n', out);
}

void ProgressBar::Draw(int64_t done) {
    const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    const int filled = static_cast<int>(fraction * kBarWidth);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double megabytes = static_cast<double>(done) / 1e6;
    const double rate = seconds > 0 ? megabytes / seconds : 0.0;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(out, "\r[%s] %s / %s bytes %5.1f%% %8.1f MB/s", bar.c_str(),
                 std::to_string(done).c_str(), std::to_string(total).c_str(), fraction * 100.0, rate);
    std::fflush(out);
}

}  // namespace qm::tool
