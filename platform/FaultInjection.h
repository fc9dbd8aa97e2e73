// Fault injection for the file layer. Only test builds (QM_FAULT_INJECTION)
// carry the hooks; in the product every check folds away to nothing.
#pragma once

#include <cstdint>
#include <string>

#ifdef QM_FAULT_INJECTION
#include <atomic>
#include <functional>
#endif

namespace qm::fault {

#ifdef QM_FAULT_INJECTION

// What the file layer should do wrong next. Tests set it and reset it.
struct FilePlan {
    std::function<bool(const std::string&)> failOpen;  // true: the open fails
    std::atomic<int> failSeeks{0};                      // the next N seeks fail
    std::atomic<int> failReads{0};                      // the next N reads deliver nothing
    std::atomic<uint32_t> readLimit{0};                 // nonzero: reads deliver at most this
    std::atomic<long> injected{0};                      // faults delivered so far
};

FilePlan& Plan();
void Reset();

inline bool FailOpen(const std::string& path) {
    auto& p = Plan();
    if (p.failOpen && p.failOpen(path)) {
        ++p.injected;
        return true;
    }
    return false;
}
inline bool FailSeek() {
    auto& p = Plan();
    int n = p.failSeeks.load();
    while (n > 0) {
        if (p.failSeeks.compare_exchange_weak(n, n - 1)) {
            ++p.injected;
            return true;
        }
    }
    return false;
}
inline uint32_t ShortenRead(uint32_t count) {
    auto& p = Plan();
    int n = p.failReads.load();
    while (n > 0) {
        if (p.failReads.compare_exchange_weak(n, n - 1)) {
            ++p.injected;
            return 0;
        }
    }
    uint32_t limit = p.readLimit.load();
    if (limit != 0 && count > limit) {
        ++p.injected;
        return limit;
    }
    return count;
}

#else

inline bool FailOpen(const std::string&) { return false; }
inline bool FailSeek() { return false; }
inline uint32_t ShortenRead(uint32_t count) { return count; }

#endif

}  // namespace qm::fault
