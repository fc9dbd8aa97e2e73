#include "core/NextInSeries.h"

namespace qm {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The last run of digits in [from, to) ends before the returned index; npos when none.
size_t EndOfLastNumber(const std::string& text, size_t from, size_t to) {
    for (size_t i = to; i > from; --i)
        if (IsDigit(text[i - 1])) return i;
    return std::string::npos;
}
}  // namespace

std::string NextInSeries(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart) dot = path.size();
    size_t end = EndOfLastNumber(path, nameStart, dot);
    if (end == std::string::npos) end = EndOfLastNumber(path, nameStart, path.size());
    if (end == std::string::npos) return "";
    std::string next = path;
    size_t i = end;
    // Carry from the last digit up; a number of nines grows by a digit.
    while (i > nameStart && IsDigit(next[i - 1])) {
        if (next[i - 1] != '9') {
            ++next[i - 1];
            return next;
        }
        next[i - 1] = '0';
        --i;
    }
    next.insert(i, "1");
    return next;
}

}  // namespace qm
