/*
 * Follows a worker through start, join and restart, and through a start that fails. The entry
 * function bumps an atomic counter passed as its argument, and the count is read after Join, when
 * the entry has finished. The counter must therefore outlive the join.
 */
#include "platform/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/HresultAssertions.h"
#include "tests/support/ResourceFaultScope.h"

namespace qm {
namespace {

void AddOne(void* argument) { ++*static_cast<std::atomic<int>*>(argument); }

TEST(WorkerThread, RunsItsEntryWithTheArgumentUntilJoined) {
    std::atomic<int> runs{0};
    WorkerThread thread;
    EXPECT_FALSE(thread.IsStarted());
    ASSERT_HR(S_OK, thread.Start(&AddOne, &runs));
    EXPECT_TRUE(thread.IsStarted());
    // A second start is refused until Join, even if the entry has already returned; the count of 1
    // below shows it ran nothing.
    EXPECT_HR(E_UNEXPECTED, thread.Start(&AddOne, &runs));
    thread.Join();
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_EQ(runs.load(), 1);
    // Once joined it can be started again.
    ASSERT_HR(S_OK, thread.Start(&AddOne, &runs));
    thread.Join();
    EXPECT_EQ(runs.load(), 2);
}

TEST(WorkerThread, AFailedStartReportsAWin32ErrorAndRunsNothing) {
    test::ResourceFaultScope faults;
    faults.plan().failThreadStarts = 1;
    std::atomic<int> runs{0};
    WorkerThread thread;
    // Facility 7 marks a Win32 error, and its code 8 is ERROR_NOT_ENOUGH_MEMORY.
    EXPECT_HR(static_cast<HRESULT>(0x80070008u), thread.Start(&AddOne, &runs));
    EXPECT_FALSE(thread.IsStarted());
    // Joining a thread that did not start returns at once, so callers may join without checking.
    thread.Join();
    EXPECT_EQ(runs.load(), 0);
}

}  // namespace
}  // namespace qm
