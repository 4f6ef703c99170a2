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
  tn::testing::runMainFor(std::chrono::milliseconds(10));
  ASSERT_EQ(log.settlements.size(), 1u);
  EXPECT_EQ(std::get<Value>(log.settlements[0]), (Value{{"a", 1}}));
  EXPECT_EQ(PromiseState::ignoredSettlementCount() - ignoredBefore, 2u);
}

// The transport keeps the answer's order, so the reply needs no hop of its own: it runs inside
// the settling call, on the settling thread.
TEST(PromiseTest, TheReplyRunsInsideTheSettlingCallOnItsThread) {
  ReplyLog log;
  auto promise = makePromise(log.reply());
  auto worker = platform::DispatchQueue::serial("io.tallynest.test.settle");
  std::atomic<bool> settled{false};
  std::thread::id settlingThread;
  std::size_t seenInside = 0;
  worker->async([&] {
    settlingThread = std::this_thread::get_id();
    promise.reject("E_X", "Failed", platform::Error{"POSIX", 2, "No such file or directory"});
    seenInside = log.count();
    settled = true;
  });
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return settled.load(); }));
  EXPECT_EQ(seenInside, 1u);
  ASSERT_EQ(log.threads.size(), 1u);
  EXPECT_EQ(log.threads[0], settlingThread);
  const auto& rejection = std::get<Rejection>(log.settlements[0]);
  EXPECT_EQ(rejection.code, "E_X");
  ASSERT_TRUE(rejection.error);
  EXPECT_EQ(toValue(rejection)["error"], (Value{{"domain", "POSIX"}, {"code", 2}, {"message", "No such file or directory"}}));
}

TEST(PromiseTest, DroppedUnsettledRejectsOnceTheLastCopyGoes) {
  ReplyLog log;
  {
    auto promise = makePromise(log.reply());
    Resolve keptResolve = promise.resolve;
    promise = Promise{Resolve(nullptr), Reject(nullptr)};
    tn::testing::runMainFor(std::chrono::milliseconds(10));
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
    ASSERT_EQ(log.count(), 1u) << "round " << round;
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
