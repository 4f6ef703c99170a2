#include "runtime/promise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "tests/support/main_loop.h"

namespace runtime {
namespace {

// Collects the replies a promise produces, from whichever thread settles it.
struct ReplyLog {
  std::mutex mutex;
  std::vector<Settlement> settlements;
  std::vector<std::thread::id> threads;

  Reply reply() {
    return [this](Settlement settlement) {
      std::lock_guard lock(mutex);
      threads.push_back(std::this_thread::get_id());
      settlements.push_back(std::move(settlement));
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return settlements.size();
  }
};

TEST(PromiseTest, FirstSettlementWinsAndLaterOnesAreCounted) {
  ReplyLog log;
  const auto ignoredBefore = PromiseState::ignoredSettlementCount();
  {
    auto promise = makePromise(log.reply());
    promise.resolve(Value{{"a", 1}});
    promise.reject("E_LATE", "Too late");
    promise.resolve(2);
  }
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return !log.settlements.empty(); }));
  // The later settlements were posted with the first: once the main thread has run all it was
  // given, any reply of theirs has too.
  tn::testing::runMainUntilIdle();
  ASSERT_EQ(log.settlements.size(), 1u);
  EXPECT_EQ(std::get<Value>(log.settlements[0]), (Value{{"a", 1}}));
  EXPECT_EQ(PromiseState::ignoredSettlementCount() - ignoredBefore, 2u);
}

// Settled on the main thread, the reply runs inside the settling call; settled on another
// thread, it runs later on the main thread, unless it is a transport's.
TEST(PromiseTest, TheReplyRunsOnTheMainThreadUnlessItIsATransports) {
  ReplyLog onMain;
  makePromise(onMain.reply()).resolve(1);
  ASSERT_EQ(onMain.count(), 1u);
  EXPECT_EQ(onMain.threads[0], std::this_thread::get_id());

  ReplyLog log;
  auto promise = makePromise(log.reply());
  auto worker = platform::DispatchQueue::serial("io.tallynest.test.settle");
  std::atomic<bool> settled{false};
  worker->async([&] {
    promise.reject("E_X", "Failed", platform::Error{"POSIX", 2, "No such file or directory"});
    settled = true;
  });
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return settled.load() && log.count() == 1; }));
  EXPECT_EQ(log.threads[0], std::this_thread::get_id());
  const auto& rejection = std::get<Rejection>(log.settlements[0]);
  EXPECT_EQ(rejection.code, "E_X");
  ASSERT_TRUE(rejection.error);
  EXPECT_EQ(toValue(rejection)["error"], (Value{{"domain", "POSIX"}, {"code", 2}, {"message", "No such file or directory"}}));

  // A transport's reply takes the settlement on the settling thread, inside the settling call.
  ReplyLog transportLog;
  auto forTransport = makePromise(transportLog.reply(), ReplyThread::Settling);
  std::thread::id settlingThread;
  std::size_t seenInside = 0;
  settled = false;
  worker->async([&] {
    settlingThread = std::this_thread::get_id();
    forTransport.resolve(2);
    seenInside = transportLog.count();
    settled = true;
  });
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return settled.load(); }));
  EXPECT_EQ(seenInside, 1u);
  EXPECT_EQ(transportLog.threads[0], settlingThread);
}

TEST(PromiseTest, DroppedUnsettledRejectsOnceTheLastCopyGoes) {
  ReplyLog log;
  {
    auto promise = makePromise(log.reply());
    Resolve keptResolve = promise.resolve;
    promise = Promise{Resolve(nullptr), Reject(nullptr)};
    // A rejection for the dropped copy would have been posted as it went.
    tn::testing::runMainUntilIdle();
    EXPECT_TRUE(log.settlements.empty()) << "a live copy still holds the promise";
  }
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return !log.settlements.empty(); }));
  EXPECT_EQ(std::get<Rejection>(log.settlements[0]).code, kNotSettledCode);
}

// Many threads race to settle one promise; exactly one settlement reaches the page. Run under
// TSan as well as in the normal build.
TEST(PromiseTest, SettleOnceUnderRaceOfManyThreads) {
  constexpr int kRounds = 50;
  constexpr int kThreads = 8;
  for (int round = 0; round < kRounds; ++round) {
    ReplyLog log;
    {
      auto state = std::make_shared<PromiseState>(log.reply());
      Resolve resolve(state);
      Reject reject(state);
      std::atomic<bool> go{false};
      std::vector<std::thread> threads;
      for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
          while (!go.load()) std::this_thread::yield();
          if (i % 2) {
            resolve(i);
          } else {
            reject("E_" + std::to_string(i), "Lost");
          }
        });
      }
      go = true;
      for (auto& thread : threads) thread.join();
      EXPECT_TRUE(state->isSettled());
    }
    ASSERT_TRUE(tn::testing::runMainUntil([&] { return log.count() == 1; }));
    // Every thread has ended, so whatever reply they posted is on the main thread already.
    tn::testing::runMainUntilIdle();
    ASSERT_EQ(log.count(), 1u) << "round " << round;
    EXPECT_EQ(log.threads[0], std::this_thread::get_id()) << "the reply runs on the main thread";
  }
}

TEST(PromiseTest, DefaultConstructedHandlesDoNothing) {
  Resolve resolve(nullptr);
  Reject reject(nullptr);
  resolve(1);
  reject("E", "x");
  SUCCEED();
}

}  // namespace
}  // namespace runtime
