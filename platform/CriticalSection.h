// A re-entrant lock and its scope guard. A lock given a rank is checked
// against the order of ranks (platform/LockOrder.h) in the tests' build.
#pragma once

#include "platform/Bracket.h"
#include "platform/LockOrder.h"
#include "platform/PlatformTypes.h"

#ifndef _WIN32
#include <mutex>
#endif

namespace qm {

class CriticalSection {
public:
    CriticalSection();
    explicit CriticalSection(const LockRank& rank);
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    void Leave();

private:
    // Read only where the order is checked.
    [[maybe_unused]] const LockRank& rank;
#ifdef _WIN32
    CRITICAL_SECTION section;
#else
    std::recursive_mutex section;
#endif
};

// Holds the lock from construction to destruction, whatever way the scope ends.
using ScopedLock = Bracket<CriticalSection, &CriticalSection::Enter, &CriticalSection::Leave>;

}  // namespace qm
