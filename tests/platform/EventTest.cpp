/*
 * Pins down how an event behaves in its manual-reset and automatic-reset forms, alone and in a
 * wait on two events. Tests on a single thread use zero timeouts to read the state, and a
 * successful zero wait itself consumes an automatic-reset signal. Tests with waiter threads sleep
 * first so that the waiter is probably blocked before the signal comes, then join it before
 * reading the final result.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/ResourceFaultScope.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Event, WaitOnAnUnsignalledEventTimesOut) {
    for (BOOL manual : {TRUE, FALSE}) {
        Event event(manual);
        EXPECT_TRUE(event.IsCreated());
        EXPECT_FALSE(event.Wait(0));
        auto start = Clock::now();
        EXPECT_FALSE(event.Wait(60));
        // The bound lies 20 ms under the requested 60 so that coarse timers do not fail the test,
        // while a wait that returns at once still does.
        EXPECT_GE(Clock::now() - start, 40ms) << "returned long before its timeout";
    }
}

TEST(Event, ManualResetStaysSignalledUntilCleared) {
    Event event(TRUE);
    event.Signal();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(kWaitForever));
    event.ClearSignal();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, AutomaticResetLetsOneWaitThrough) {
    Event event(FALSE);
    event.Signal();
    event.Signal();  // signalling a signalled event adds nothing
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    event.Signal();
    // Clearing takes back a signal that no wait has consumed yet, so the next wait finds nothing.
    event.ClearSignal();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, SignalWakesAThreadWaitingWithoutTimeLimit) {
    Event event(TRUE);
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = event.Wait(kWaitForever) == TRUE; });
    std::this_thread::sleep_for(20ms);
    event.Signal();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(Event, AutomaticResetWakesOneWaiterPerSignal) {
    Event event(FALSE);
    std::atomic<int> woke{0};
    std::thread a([&] {
        if (event.Wait(kWaitForever)) ++woke;
    });
    std::thread b([&] {
        if (event.Wait(kWaitForever)) ++woke;
    });
    std::this_thread::sleep_for(30ms);
    event.Signal();
    // Polls for the first wake with a generous limit, so a slow machine only takes longer.
    auto deadline = Clock::now() + 5s;
    while (woke.load() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // A wrongly woken second waiter needs time to show up in the count before it is compared with
    // 1.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(woke.load(), 1) << "one Signal of an automatic-reset event woke " << woke.load();
    // Releases the waiter that is still blocked; without this signal one of the joins would not
    // return.
    event.Signal();
    a.join();
    b.join();
    EXPECT_EQ(woke.load(), 2);
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, WaitForEitherPrefersTheFirst) {
    Event stop(TRUE);
    Event work(FALSE);
    work.Signal();
    EXPECT_EQ(WaitForEither(stop, work), 1);
    EXPECT_FALSE(work.Wait(0)) << "the wait consumes the automatic-reset event it returns";
    work.Signal();
    stop.Signal();
    EXPECT_EQ(WaitForEither(stop, work), 0);
    EXPECT_TRUE(work.Wait(0)) << "the event that did not win stays signalled";
}

TEST(Event, WaitForEitherWakesOnALaterSignalOfEither) {
    for (int which : {0, 1}) {
        SCOPED_TRACE(which);
        Event first(TRUE);
        Event second(TRUE);
        // Starts at a value that is neither index nor the -1 of a failed wait, so -2 means the
        // waiter has not returned.
        std::atomic<int> woke{-2};
        std::thread waiter([&] { woke = WaitForEither(first, second); });
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(woke.load(), -2);
        (which == 0 ? first : second).Signal();
        waiter.join();
        EXPECT_EQ(woke.load(), which);
    }
}

TEST(Event, AnEventThatWasNotCreatedNeverBlocks) {
    test::ResourceFaultScope faults;
    // The single planned failure hits the first event constructed, so `broken` must be declared
    // before `fine`.
    faults.plan().failEventCreations = 1;
    Event broken(TRUE);
    Event fine(TRUE);
    EXPECT_FALSE(broken.IsCreated());
    EXPECT_TRUE(fine.IsCreated());
    broken.Signal();
    EXPECT_FALSE(broken.Wait(0));
    auto start = Clock::now();
    EXPECT_FALSE(broken.Wait(kWaitForever));
    // An event that was not created fails the wait in either position, even though the other one
    // is valid but unsignalled.
    EXPECT_EQ(WaitForEither(broken, fine), -1);
    EXPECT_EQ(WaitForEither(fine, broken), -1);
    EXPECT_LT(Clock::now() - start, 2s);
}

}  // namespace
}  // namespace qm
