#include "tools/NaturalOrder.h"

#include "tools/Utf8Text.h"

namespace qm::tool {

namespace {

constexpr char32_t kPastCodePoints = 0x110000;

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
char32_t Lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// -1, 0 or 1 as a's digit run starting at i compares with b's at j by value;
// both indexes move past their runs and the runs' lengths are left in la, lb.
int CompareRuns(const std::u32string& a, size_t& i, const std::u32string& b, size_t& j, size_t& la, size_t& lb) {
    const size_t ai = i, bj = j;
    while (i < a.size() && a[i] == '0') ++i;
    while (j < b.size() && b[j] == '0') ++j;
    const size_t sa = i, sb = j;
    while (i < a.size() && IsDigit(a[i])) ++i;
    while (j < b.size() && IsDigit(b[j])) ++j;
    la = i - ai;
    lb = j - bj;
    if (i - sa != j - sb) return i - sa < j - sb ? -1 : 1;
    for (size_t k = 0; k < i - sa; ++k)
        if (a[sa + k] != b[sb + k]) return a[sa + k] < b[sb + k] ? -1 : 1;
    return 0;
}

}  // namespace

std::u32string NaturalKey(const std::string& name) {
    std::u32string key;
    key.reserve(name.size());
    uint32_t cp = 0;
    for (size_t at = 0; at < name.size();) {
        const size_t from = at;
        key += NextCodePoint(name, &at, &cp) ? static_cast<char32_t>(cp)
                                             : kPastCodePoints + static_cast<unsigned char>(name[from]);
    }
    return key;
}

bool NaturalLess(const std::u32string& a, const std::u32string& b) {
    size_t i = 0, j = 0;
    int tie = 0;  // decides when the names are equal but for case and zeros
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t la = 0, lb = 0;
            const int c = CompareRuns(a, i, b, j, la, lb);
            if (c != 0) return c < 0;
            if (tie == 0 && la != lb) tie = la < lb ? -1 : 1;
            continue;
        }
        const char32_t ca = Lower(a[i]), cb = Lower(b[j]);
        if (ca != cb) return ca < cb;
        if (tie == 0 && a[i] != b[j]) tie = a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return j < b.size();
    return tie < 0;
}

bool NaturalLess(const std::string& a, const std::string& b) { return NaturalLess(NaturalKey(a), NaturalKey(b)); }

}  // namespace qm::tool
