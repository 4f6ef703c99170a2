/*
 * Tests DispatchQueue and ReadSource from the caller's side: serial queues that run posted work in
 * order on their own thread, a main queue drained by the main loop, timers set with after, read
 * sources on a descriptor, runOrPost and runUntil. Most tests post work, then spin the main loop
 * with runMainUntil until an atomic flag shows the work ran, and only then read what that work
 * wrote. Exceptions from work, timers, read handlers and cancel handlers must be logged with the
 * queue's label without stopping the queue. Cancelling a read source must stop later handler runs
 * and wait for a running one.
 */
#include "platform/base/dispatch_queue.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/main_loop.h"
#include "tests/support/stderr_capture.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using tn::testing::runMainFor;
using tn::testing::runMainUntil;
using tn::testing::StderrCapture;

// Ways a task can fail, with the text its log line must carry.
struct Thrower {
  const char* name;
  // Throws when called; it is posted both as immediate work and as a timer.
  std::function<void()> raise;
  // Substring that the captured log must contain for this failure.
  const char* expectedText;
};

// Three kinds of failure: a std::exception with its own message, a JSON library type error whose
// message starts "type must be number", and a thrown int with no message, which must be logged as
// "unknown exception".
std::vector<Thrower> throwers() {
  return {
      {"standard exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
      {"JSON type error", [] { (void)nlohmann::json("text").get<int>(); }, "type must be number"},
      {"not an exception class", [] { throw 42; }, "unknown exception"},
  };
}

// 1000 tasks posted from the main thread must run in posting order, each on the queue's thread and
// never on main. seen is touched only by queue work. The atomic store to done happens after the
// last push_back, and runMainUntil's load of done makes seen safe to read afterwards.
TEST(DispatchQueueTest, SerialQueueRunsWorkInOrderOnItsOwnThread) {
  auto queue = DispatchQueue::serial("io.tallynest.test.order");
  std::vector<int> seen;  // touched only on the queue
  std::atomic<bool> done = false;
  std::atomic<bool> allOnQueue = true;
  for (int i = 0; i < 1000; ++i) {
    queue->async([&, i] {
      // Checks isCurrent both ways: true for this queue and false for main while on the queue's
      // thread.
      if (!queue->isCurrent() || DispatchQueue::main()->isCurrent()) allOnQueue = false;
      seen.push_back(i);
      if (i == 999) done = true;
    });
  }
  ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
  EXPECT_TRUE(allOnQueue);
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
  // Seen from the main thread, the serial queue is not current.
  EXPECT_FALSE(queue->isCurrent());
}

// async on the main queue from the main thread must only enqueue, so ran is still false right
// after the call, and the loop has to run it.
TEST(DispatchQueueTest, MainQueueRunsWorkLaterNotInsideAsync) {
  bool ran = false;
  DispatchQueue::main()->async([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(runMainUntil([&] { return ran; }));
}

// Times are in microseconds from g_get_monotonic_time, so 50 ms is 50'000. The extra 100 ms of
// loop would reveal a second firing.
TEST(DispatchQueueTest, AfterFiresOnceAndNotEarly) {
  auto queue = DispatchQueue::serial("io.tallynest.test.after");
  std::atomic<int> fired = 0;
  std::atomic<gint64> firedAt = 0;
  const gint64 start = g_get_monotonic_time();
  queue->after(50ms, [&] {
    firedAt = g_get_monotonic_time();
    ++fired;
  });
  ASSERT_TRUE(runMainUntil([&] { return fired.load() > 0; }));
  EXPECT_GE(firedAt.load() - start, 50'000);
  runMainFor(100ms);
  EXPECT_EQ(fired.load(), 1);
}

// For the overload taking a weak_ptr, the callback gets a Target& only while the target still
// exists. dropped loses its last strong reference before the 10 ms timer fires, so only kept's
// callback runs and fired ends at 1.
TEST(DispatchQueueTest, TimerWithVanishedWeakTargetDoesNothing) {
  struct Target {
    int hits = 0;
  };
  auto kept = std::make_shared<Target>();
  auto dropped = std::make_shared<Target>();
  std::weak_ptr<Target> droppedWeak = dropped;
  int fired = 0;
  DispatchQueue::main()->after(10ms, std::weak_ptr<Target>(kept), [&](Target& t) { ++t.hits, ++fired; });
  DispatchQueue::main()->after(10ms, droppedWeak, [&](Target& t) { ++t.hits, ++fired; });
  dropped.reset();
  ASSERT_TRUE(runMainUntil([&] { return kept->hits == 1; }));
  runMainFor(50ms);
  EXPECT_EQ(fired, 1);
  // Shows the pending timer held no strong reference that would have kept the target alive.
  EXPECT_TRUE(droppedWeak.expired());
}

// The handler must run on the given queue only after a byte is written. Once cancel has run and
// its cancel handler has finished, a second byte goes unread.
TEST(DispatchQueueTest, ReadSourceFiresWhenReadableAndNeverAfterCancel) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto queue = DispatchQueue::serial("io.tallynest.test.read");
  std::atomic<int> reads = 0;
  std::atomic<bool> cancelHandlerRan = false;
  std::atomic<bool> handlerOnQueue = true;
  auto source = ReadSource::create(fds[0], queue, [&] {
    if (!queue->isCurrent()) handlerOnQueue = false;
    char byte;
    if (read(fds[0], &byte, 1) == 1) ++reads;
  });
  source->setCancelHandler([&] { cancelHandlerRan = true; });
  // Nothing has been written yet, so 20 ms of loop checks for a spurious firing.
  runMainFor(20ms);
  EXPECT_EQ(reads.load(), 0) << "fired before anything was readable";

  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_TRUE(runMainUntil([&] { return reads.load() == 1; }));
  EXPECT_TRUE(handlerOnQueue);

  source->cancel();
  ASSERT_TRUE(runMainUntil([&] { return cancelHandlerRan.load(); }));
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  runMainFor(50ms);
  EXPECT_EQ(reads.load(), 1);
  EXPECT_TRUE(source->isCancelled());
  close(fds[0]);
  close(fds[1]);
}

// The task holds its own copy of the shared_ptr and the test drops the outer one, so the task's
// reset can drop the last reference while the queue's own thread is running it. The test requires
// that to finish and let done be set.
TEST(DispatchQueueTest, QueueReleasedFromItsOwnWorkEndsCleanly) {
  auto queue = DispatchQueue::serial("io.tallynest.test.self-release");
  std::atomic<bool> done = false;
  queue->async([queue, &done]() mutable {
    queue.reset();
    done = true;
  });
  queue.reset();
  EXPECT_TRUE(runMainUntil([&] { return done.load(); }));
}

// For both the main and the serial queue and each thrower, a throwing async task and a throwing
// timer are each followed by a counting task. Both counters must reach 2, and the label must
// appear exactly twice in the log, once per failed task.
TEST(DispatchQueueTest, ThrowingWorkIsLoggedAndTheQueueGoesOn) {
  auto serial = DispatchQueue::serial("io.tallynest.test.throws");
  for (const auto& queue : {DispatchQueue::main(), serial}) {
    for (const auto& thrower : throwers()) {
      SCOPED_TRACE(queue->label() + " / " + thrower.name);
      StderrCapture capture;
      std::atomic<int> after = 0;
      queue->async(thrower.raise);
      queue->async([&] { ++after; });
      queue->after(1ms, thrower.raise);
      queue->after(2ms, [&] { ++after; });
      ASSERT_TRUE(runMainUntil([&] { return after.load() == 2; }));
      const std::string log = capture.collected();
      std::size_t lines = 0;
      // Counts every occurrence of the label, resuming the search one past the previous match.
      for (std::size_t at = log.find(queue->label()); at != std::string::npos; at = log.find(queue->label(), at + 1)) {
        ++lines;
      }
      EXPECT_EQ(lines, 2u) << log;
      EXPECT_NE(log.find(thrower.expectedText), std::string::npos) << log;
    }
  }
}

TEST(DispatchQueueTest, ThrowingReadHandlerAndCancelHandlerAreLogged) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto queue = DispatchQueue::serial("io.tallynest.test.read-throws");
  StderrCapture capture;
  std::atomic<int> reads = 0;
  // Two written bytes give two handler runs, each reading one byte and then throwing. Reaching 2
  // shows that a throw does not stop later runs.
  auto source = ReadSource::create(fds[0], queue, [&] {
    char byte;
    if (read(fds[0], &byte, 1) == 1) ++reads;
    throw std::runtime_error("handler failed");
  });
  source->setCancelHandler([] { throw std::logic_error("cancel handler failed"); });
  ASSERT_EQ(write(fds[1], "ab", 2), 2);
  ASSERT_TRUE(runMainUntil([&] { return reads.load() == 2; }));
  source->cancel();
  std::atomic<bool> ranAfter = false;
  // Work posted after the throwing cancel handler must still run, so the queue survives it.
  queue->async([&] { ranAfter = true; });
  ASSERT_TRUE(runMainUntil([&] { return ranAfter.load(); }));
  const std::string log = capture.collected();
  EXPECT_NE(log.find("handler failed"), std::string::npos) << log;
  EXPECT_NE(log.find("cancel handler failed"), std::string::npos) << log;
  close(fds[0]);
  close(fds[1]);
}

// A handler that the queue has already dispatched must not start once cancel has returned, even
// though the descriptor was readable before the cancel.
TEST(DispatchQueueTest, ReadSourceCancelledWhileItsQueueIsBusyNeverStartsTheHandler) {
  // A blocking task holds the queue, so readiness after the write can only be queued, not run.
  // cancel comes before release, and once the later drained task has run, everything queued before
  // it has had its turn while handled stays 0.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto queue = DispatchQueue::serial("io.tallynest.test.read-busy");
  std::atomic<int> handled = 0;
  auto source = ReadSource::create(fds[0], queue, [&] { ++handled; });
  std::promise<void> release;
  std::atomic<bool> blocked = false;
  // The lambda keeps its own shared_future copy, so it waits on shared state that outlives this
  // statement.
  queue->async([&, released = release.get_future().share()] {
    blocked = true;
    released.wait();
  });
  ASSERT_TRUE(runMainUntil([&] { return blocked.load(); }));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  source->cancel();
  release.set_value();
  std::atomic<bool> drained = false;
  queue->async([&] { drained = true; });
  ASSERT_TRUE(runMainUntil([&] { return drained.load(); }));
  EXPECT_EQ(handled.load(), 0);
  close(fds[0]);
  close(fds[1]);
}

// The owner closes the descriptor right after cancelling, so a cancel from another thread must
// not return while the handler is still using it.
TEST(DispatchQueueTest, ReadSourceCancelFromAnotherThreadWaitsForARunningHandler) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto queue = DispatchQueue::serial("io.tallynest.test.read-cancel-wait");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> handlerStarted = false;
  std::atomic<bool> handlerFinished = false;
  auto source = ReadSource::create(fds[0], queue, [&] {
    handlerStarted = true;
    released.wait();
    char byte;
    (void)read(fds[0], &byte, 1);
    handlerFinished = true;
  });
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_TRUE(runMainUntil([&] { return handlerStarted.load(); }));

  std::atomic<bool> cancelReturned = false;
  std::atomic<bool> finishedWhenCancelReturned = false;
  // cancel runs on another thread while the handler is blocked on released, and it must not return
  // until the handler has finished.
  std::thread canceller([&] {
    source->cancel();
    finishedWhenCancelReturned = handlerFinished.load();
    cancelReturned = true;
  });
  // Something that must not happen: the wait is only how long we look for it.
  EXPECT_FALSE(runMainUntil([&] { return cancelReturned.load(); }, 100ms));
  release.set_value();
  canceller.join();
  // finishedWhenCancelReturned captured handlerFinished at the moment cancel returned, so true
  // means the handler ended before cancel returned.
  EXPECT_TRUE(finishedWhenCancelReturned.load());
  close(fds[0]);
  close(fds[1]);
}

// runOrPost runs the work inside the call when the caller is already on the target queue, so
// "work" comes before the "queued before" task that was posted first. From any other thread the
// work is posted, so it lands between the two async tasks. In every case it must run on the target
// queue.
TEST(DispatchQueueTest, RunOrPostRunsInsideTheCallOnTheQueueAndInOrderFromElsewhere) {
  struct Case {
    const char* name;
    bool callerIsMain;  // else the caller is work on the serial queue
    bool targetIsMain;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"main queue, from the main thread", true, true, {"work", "queued before", "queued after"}},
      {"serial queue, from its own work", false, false, {"work", "queued before", "queued after"}},
      {"serial queue, from the main thread", true, false, {"queued before", "work", "queued after"}},
      {"main queue, from serial queue work", false, true, {"queued before", "work", "queued after"}},
  };
  auto serial = DispatchQueue::serial("io.tallynest.test.run-or-post");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& target = c.targetIsMain ? DispatchQueue::main() : serial;
    std::mutex mutex;  // guards seen
    std::vector<std::string> seen;
    std::atomic<bool> workOnTarget = false;
    std::atomic<bool> finished = false;
    const auto record = [&](const char* what) {
      std::lock_guard lock(mutex);
      seen.push_back(what);
    };
    const auto call = [&] {
      target->async([&] { record("queued before"); });
      target->runOrPost([&] {
        workOnTarget = target->isCurrent();
        record("work");
      });
      target->async([&] {
        record("queued after");
        finished = true;
      });
    };
    if (c.callerIsMain) {
      call();
    } else {
      // Posting the call makes it run as work on the serial queue, so the caller is that queue's
      // thread.
      serial->async(call);
    }
    ASSERT_TRUE(runMainUntil([&] { return finished.load(); }));
    EXPECT_TRUE(workOnTarget);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, c.order);
  }
}

// runUntil runs main-queue work until the predicate holds or the bound passes, and returns whether
// it held. done is set by main-queue work posted from the serial queue's thread, so the wait has
// to wake for work that arrives while it sleeps.
TEST(DispatchQueueTest, RunUntilReturnsOnceMainQueueWorkMakesDoneTrue) {
  auto serial = DispatchQueue::serial("io.tallynest.test.run-until");
  bool done = false;  // main thread only
  // Through another thread, so the wait must wake for work posted while it sleeps.
  serial->async([&] { DispatchQueue::main()->async([&] { done = true; }); });
  EXPECT_TRUE(DispatchQueue::main()->runUntil([&] { return done; }, 60s));
  EXPECT_TRUE(done);
}

TEST(DispatchQueueTest, RunUntilGivesUpOnceItsBoundHasPassed) {
  // A predicate that never holds makes runUntil return false once the 20 ms bound has passed.
  EXPECT_FALSE(DispatchQueue::main()->runUntil([] { return false; }, 20ms));
}

// Module threads may still post to the main queue while the process exits; the queue outlives
// every static destructor.
TEST(DispatchQueueDeathTest, MainQueueOutlivesStaticDestruction) {
  // The threadsafe style re-runs the binary for the death test, so the child creates its main
  // queue inside the statement below, after the atexit registration.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::weak_ptr<DispatchQueue> watched;
        // Registered before the queue exists, so this runs after every destructor of a static
        // made later.
        std::atexit([] {
          // Exits with 0 only if the weak pointer still locks and async on it returns. Exit code 3
          // means the queue was already destroyed, and _Exit skips any remaining exit processing.
          const auto queue = watched.lock();
          if (queue) queue->async([] {});
          std::_Exit(queue ? 0 : 3);
        });
        watched = DispatchQueue::main();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
