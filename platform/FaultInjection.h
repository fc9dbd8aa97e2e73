// Fault injection for the file layer. Only test builds (QM_FAULT_INJECTION)
// carry the hooks; in the product every check folds away to nothing.
#pragma once

#include <cstdint>
#include <string>

#ifdef QM_FAULT_INJECTION
#include <atomic>
#include <functional>

#include "platform/FaultCountdown.h"
#endif

namespace qm::fault {

#ifdef QM_FAULT_INJECTION

// What the file layer should do wrong next. Tests set it and reset it.
struct FilePlan {
    std::function<bool(const std::string&)> failOpen;  // true: the open fails
    // True: the open fails for want of a descriptor (the process's limit).
    std::function<bool(const std::string&)> noDescriptor;
    std::atomic<int> passSeeks{0};       // the next N seeks go through untouched first
    std::atomic<int> failSeeks{0};       // then the next N seeks fail
    std::atomic<int> passReads{0};       // the next N reads go through untouched first
    std::atomic<int> failReads{0};       // then the next N reads deliver nothing
    std::atomic<uint32_t> readLimit{0};  // nonzero: reads deliver at most this
    std::atomic<int> failSizes{0};       // the next N size queries fail
    std::atomic<long> injected{0};       // faults delivered so far, all kinds
    // The same, by kind; Reset leaves them, so a test can tally what it caused.
    std::atomic<long> openFaults{0};
    std::atomic<long> seekFaults{0};
    std::atomic<long> readFaults{0};
    std::atomic<long> shortReads{0};
    std::atomic<long> sizeFaults{0};
    // Not a fault: the requests for an open file's facts that went to the
    // platform (StatNow), for tests that count round trips to the storage.
    std::atomic<long> statRequests{0};
};

inline FilePlan& Plan() { return OnlyPlan<FilePlan>(); }
inline void Reset() {
    auto& p = Plan();
    p.failOpen = nullptr;
    p.noDescriptor = nullptr;
    Disarm(p.passSeeks, p.failSeeks, p.passReads, p.failReads, p.readLimit, p.failSizes);
}

namespace detail {
inline void Count(std::atomic<long>& kind) {
    ++kind;
    ++Plan().injected;
}
}  // namespace detail

namespace detail {
// An open fault a test's hook asks for, counted as one.
inline bool OpenFault(const std::function<bool(const std::string&)>& hook, const std::string& path) {
    if (hook && hook(path)) {
        Count(Plan().openFaults);
        return true;
    }
    return false;
}
}  // namespace detail

inline bool FailOpen(const std::string& path) { return detail::OpenFault(Plan().failOpen, path); }
inline bool NoDescriptorFor(const std::string& path) { return detail::OpenFault(Plan().noDescriptor, path); }
inline bool FailSeek() {
    auto& p = Plan();
    if (PassThenFail(p.passSeeks, p.failSeeks)) {
        detail::Count(p.seekFaults);
        return true;
    }
    return false;
}
inline bool FailSize() {
    auto& p = Plan();
    if (TakeOne(p.failSizes)) {
        detail::Count(p.sizeFaults);
        return true;
    }
    return false;
}
inline void CountStatRequest() { ++Plan().statRequests; }
inline uint32_t ShortenRead(uint32_t count) {
    auto& p = Plan();
    if (TakeOne(p.passReads)) return count;
    if (TakeOne(p.failReads)) {
        detail::Count(p.readFaults);
        return 0;
    }
    uint32_t limit = p.readLimit.load();
    if (limit != 0 && count > limit) {
        detail::Count(p.shortReads);
        return limit;
    }
    return count;
}

#else

inline bool FailOpen(const std::string&) { return false; }
inline bool NoDescriptorFor(const std::string&) { return false; }
inline bool FailSeek() { return false; }
inline bool FailSize() { return false; }
inline void CountStatRequest() {}
inline uint32_t ShortenRead(uint32_t count) { return count; }

#endif

}  // namespace qm::fault
