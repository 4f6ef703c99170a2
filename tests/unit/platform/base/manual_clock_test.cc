/*
 * Checks that, while a ManualClock lives, timers set with DispatchQueue::main()->after wait for
 * advance() instead of real time. They fire once their deadline is reached, in deadline order, on
 * the main queue. Async work on the main queue and timers on serial queues still run in real time.
 * A clock destroyed with timers not yet due drops them, together with what they captured, and real
 * time comes back. A nested clock takes the timers set while it lives, and the outer clock keeps
 * its own. runMainFor and runMainUntil run the main loop for the real-time parts.
 */
#include "platform/base/manual_clock.h"

#include "platform/base/dispatch_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/main_loop.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using tn::testing::runMainFor;
using tn::testing::runMainUntil;

TEST(ManualClockTest, MainQueueTimersFireOnlyAsTheClockAdvancesInDeadlineOrder) {
  ManualClock clock;
  const auto& main = DispatchQueue::main();
  std::vector<std::string> fired;
  bool allOnMainQueue = true;
  auto record = [&](std::string name) {
    // name is captured by value because this inner lambda runs long after the call to record has
    // returned.
    return [&, name] {
      allOnMainQueue = allOnMainQueue && main->isCurrent();
      fired.push_back(name);
    };
  };
  main->after(8s, record("8s"));
  main->after(3s, record("3s-first"));
  main->after(1s, [&] {
    record("1s")();
    // Added while the clock moves: due at 1 s + 2 s, within the same advance.
    main->after(2s, record("3s-added-later"));
  });
  // Same deadline as 3s-first but set later: the steps below expect it to fire second.
  main->after(3s, record("3s-second"));
  // The thread is joined before the count below, so a timer set from another thread is also held
  // by the clock.
  std::thread([&] { main->after(5s, record("5s-from-another-thread")); }).join();
  // Five timers are pending: 8s, 3s-first, 1s, 3s-second and the one from the thread.
  // 3s-added-later does not exist until 1s fires.
  EXPECT_EQ(clock.pendingTimers(), 5u);

  // 20 ms of real main-loop time must fire nothing.
  runMainFor(20ms);
  EXPECT_TRUE(fired.empty()) << "real time moved a timer";

  // Elapsed time runs 999ms, 1s, 3s, 7.999s, 8s. At 1s the 1 s timer fires and adds one due at 3s.
  // Advancing from 1s to 3s fires all three 3 s timers: the two set earlier first, in the order
  // they were set, then the added one.
  const struct {
    std::chrono::nanoseconds by;
    std::vector<std::string> firedSoFar;
  } steps[] = {
      {999ms, {}},
      {1ms, {"1s"}},
      {2s, {"1s", "3s-first", "3s-second", "3s-added-later"}},
      {4999ms, {"1s", "3s-first", "3s-second", "3s-added-later", "5s-from-another-thread"}},
      {1ms, {"1s", "3s-first", "3s-second", "3s-added-later", "5s-from-another-thread", "8s"}},
  };
  for (const auto& step : steps) {
    clock.advance(step.by);
    EXPECT_EQ(fired, step.firedSoFar) << "at " << clock.elapsed().count() << " ns";
  }
  EXPECT_EQ(clock.elapsed(), 8s);
  // Every timer has fired, including the one added while the clock was advancing.
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_TRUE(allOnMainQueue);
}

TEST(ManualClockTest, AsyncWorkAndSerialQueuesKeepRealTime) {
  ManualClock clock;
  bool asyncRan = false;
  DispatchQueue::main()->async([&] { asyncRan = true; });
  auto serial = DispatchQueue::serial("io.tallynest.test.clock-serial");
  std::atomic<bool> serialTimerRan = false;
  // A serial queue's timer does not go to the clock, so it fires after 1 ms of real time.
  serial->after(1ms, [&] { serialTimerRan = true; });
  EXPECT_TRUE(runMainUntil([&] { return asyncRan && serialTimerRan.load(); }));
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(ManualClockTest, TimersNotDueAreDroppedWithTheClockAndRealTimeReturns) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watched = token;
  {
    ManualClock clock;
    DispatchQueue::main()->after(1s, [token] { ++*token; });
    token.reset();
    // 999 ms is 1 ms short of the deadline, so the timer is still pending when the clock is
    // destroyed.
    clock.advance(999ms);
  }
  EXPECT_TRUE(watched.expired()) << "the dropped timer still holds what it captured";
  bool ran = false;
  // With no clock alive, a 1 ms timer fires again in real time.
  DispatchQueue::main()->after(1ms, [&] { ran = true; });
  EXPECT_TRUE(runMainUntil([&] { return ran; }));
}

TEST(ManualClockTest, ANestedClockTakesTheTimersUntilItIsGone) {
  ManualClock outer;
  int outerFired = 0;
  int innerFired = 0;
  DispatchQueue::main()->after(1s, [&] { ++outerFired; });
  {
    ManualClock inner;
    // Set while inner lives, so it is inner's timer and not outer's.
    DispatchQueue::main()->after(1s, [&] { ++innerFired; });
    // Advancing outer fires only the timer set before inner existed.
    outer.advance(1s);
    inner.advance(1s);
  }
  EXPECT_EQ(outerFired, 1);
  EXPECT_EQ(innerFired, 1);
  // Due at outer's elapsed 1s plus 1s, i.e. 2s, which the next advance reaches.
  DispatchQueue::main()->after(1s, [&] { ++outerFired; });
  outer.advance(1s);
  EXPECT_EQ(outerFired, 2);
}

}  // namespace
}  // namespace platform
