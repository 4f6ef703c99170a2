#include "platform/base/dispatch_queue.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "tests/support/main_loop.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using tn::testing::runMainFor;
using tn::testing::runMainUntil;

TEST(DispatchQueueTest, SerialQueueRunsWorkInOrderOnItsOwnThread) {
  auto queue = DispatchQueue::serial("io.tallynest.test.order");
  std::vector<int> seen;  // touched only on the queue
  std::atomic<bool> done = false;
  std::atomic<bool> allOnQueue = true;
  for (int i = 0; i < 1000; ++i) {
    queue->async([&, i] {
      if (!queue->isCurrent() || DispatchQueue::main()->isCurrent()) allOnQueue = false;
      seen.push_back(i);
      if (i == 999) done = true;
    });
  }
  ASSERT_TRUE(runMainUntil([&] { return done.load(); }));
  EXPECT_TRUE(allOnQueue);
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_FALSE(queue->isCurrent());
}

TEST(DispatchQueueTest, MainQueueRunsWorkLaterNotInsideAsync) {
  bool ran = false;
  DispatchQueue::main()->async([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(runMainUntil([&] { return ran; }));
}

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
  EXPECT_TRUE(droppedWeak.expired());
}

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

}  // namespace
}  // namespace platform
