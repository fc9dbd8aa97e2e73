/*
 * Checks a lock that its holder may enter again and the scoped guard that enters and leaves it.
 * Other threads test the exclusion, since the holder itself would not block. One test watches a
 * second thread stay out until the entries are balanced, one adds up a plain counter under
 * contention, and one unwinds a guard by exception and then takes the lock elsewhere.
 */
#include "platform/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qm {
namespace {

using namespace std::chrono_literals;

TEST(CriticalSection, KeepsOutOtherThreadsUntilEveryEntryIsLeft) {
    CriticalSection lock;
    std::atomic<bool> otherInside{false};
    lock.Enter();
    lock.Enter();  // re-entered by its holder without blocking
    std::thread other([&] {
        ScopedLock hold(lock);
        otherInside = true;
    });
    lock.Leave();
    // Gives the other thread time to reach the lock. If it starts late the check below still
    // passes, so a slow machine causes no false failure.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(otherInside) << "one Leave of two entries released the lock";
    lock.Leave();
    other.join();
    EXPECT_TRUE(otherInside);
}

TEST(CriticalSection, SerialisesThreads) {
    CriticalSection lock;
    long counter = 0;  // unguarded but for the lock: a race shows as a wrong sum
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                ScopedLock hold(lock);
                // The nested guard makes each round enter twice and leave twice, so re-entry is
                // tested under contention too.
                ScopedLock again(lock);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4 * 20000);
}

TEST(ScopedLock, ReleasesWhenAnExceptionLeavesTheScope) {
    CriticalSection lock;
    try {
        ScopedLock hold(lock);
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    std::atomic<bool> taken{false};
    std::thread other([&] {
        ScopedLock hold(lock);
        taken = true;
    });
    other.join();  // would never return if the lock were still held
    EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace qm
