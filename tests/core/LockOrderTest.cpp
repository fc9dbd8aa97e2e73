#include "platform/LockOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CriticalSection.h"
#include "core/LockOrder.h"

namespace qm {
namespace {

std::vector<std::string> violations;

void Note(const LockRank& held, const LockRank& taken) {
    violations.push_back(std::string(taken.name) + " inside " + held.name);
}

// Records violations instead of stopping, for as long as it lives.
struct RecordedViolations {
    LockOrderViolationHandler before;
    RecordedViolations() : before(SetLockOrderViolationHandler(&Note)) { violations.clear(); }
    ~RecordedViolations() { SetLockOrderViolationHandler(before); }
};

constexpr LockRank kOuter{1, "outer"};
constexpr LockRank kMiddle{2, "middle"};
constexpr LockRank kInner{3, "inner"};

// Each case takes the locks in the order given (a negative index lets go of
// that lock instead) and lets go of the rest at the end.
struct Case {
    const char* what;
    std::vector<int> steps;
    std::vector<std::string> expected;
};

TEST(LockOrderTest, OnlyALockTakenInsideOneThatOutranksItIsAViolation) {
    const Case cases[] = {
        {"in order", {0, 1, 2}, {}},
        {"the same lock again", {1, 1, 2}, {}},
        {"after letting go", {2, -2, 0}, {}},
        {"unranked inside ranked, then a lock of its own rank", {2, 4, 3}, {"inner inside inner"}},
        {"inner before outer", {2, 0}, {"outer inside inner"}},
        {"two locks of one rank", {1, 5}, {"middle inside middle"}},
        {"out of order after a re-entry", {1, 1, -1, 0}, {"outer inside middle"}},
    };
    for (const Case& c : cases) {
        RecordedViolations recorded;
        CriticalSection locks[] = {CriticalSection(kOuter), CriticalSection(kMiddle), CriticalSection(kInner),
                                   CriticalSection(kInner), CriticalSection(),        CriticalSection(kMiddle)};
        std::vector<int> held;
        for (int step : c.steps) {
            if (step < 0) {
                locks[-step].Leave();
                for (auto it = held.rbegin(); it != held.rend(); ++it)
                    if (*it == -step) {
                        held.erase(std::next(it).base());
                        break;
                    }
            } else {
                locks[step].Enter();
                held.push_back(step);
            }
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it) locks[*it].Leave();
        EXPECT_EQ(violations, c.expected) << c.what;
    }
}

// The core's own ranks, as the core's members carry them: a read that took
// the stream's lock inside the engine's list lock is stopped.
TEST(LockOrderTest, AReadInsideTheEnginesListLockIsAViolation) {
    RecordedViolations recorded;
    CriticalSection list(kEngineListLock), stream(kCoreStreamLock), read(kCoreReadLock);
    stream.Enter();
    read.Enter();
    read.Leave();
    stream.Leave();
    EXPECT_TRUE(violations.empty());
    list.Enter();
    stream.Enter();
    stream.Leave();
    list.Leave();
    ASSERT_EQ(violations.size(), 1u);
    EXPECT_EQ(violations[0], std::string(kCoreStreamLock.name) + " inside " + kEngineListLock.name);
}

#ifndef _WIN32
void TakeOuterInsideInner() {
    CriticalSection inner(kInner);
    CriticalSection outer(kOuter);
    inner.Enter();
    outer.Enter();
}

// Without a handler of its own the program stops, naming both locks.
TEST(LockOrderDeathTest, TheDefaultStopsTheProgram) {
    EXPECT_DEATH(TakeOuterInsideInner(),
                 "lock order violated: outer \\(rank 1\\) taken while holding inner \\(rank 3\\)");
}
#endif

}  // namespace
}  // namespace qm
