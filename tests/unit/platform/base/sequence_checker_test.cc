/*
 * Death tests for SequenceChecker. A checker belongs to a queue or to the thread of its first
 * check. check() passes there and ends the process elsewhere, with a message naming the caller's
 * thread and queue and where the object belongs. A Place runs a call on the main thread, on a
 * thread named "worker" that belongs to no queue, or on a serial queue, and returns only after the
 * call has returned, so every check happens in the order the test writes it. The fixture skips the
 * tests when TN_CHECK_SEQUENCES is off and gives each test two serial queues, home_ and away_.
 */
#include "platform/base/sequence_checker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "platform/base/dispatch_queue.h"

namespace platform {
namespace {

// Runs a call somewhere and returns once it has returned there.
using Place = std::function<void(const std::function<void()>& call)>;

// Runs the call directly on the test's own thread, which kMainCaller matches as the main queue's.
void onMainThread(const std::function<void()>& call) { call(); }

// A thread of no queue, named so the message can be told from the main thread's.
void onWorkerThread(const std::function<void()>& call) {
  // call is captured by reference, and the join keeps it alive until the thread has finished with
  // it.
  std::thread([&] {
    // The name "worker" is what the expected message looks for.
    pthread_setname_np(pthread_self(), "worker");
    call();
  }).join();
}

Place onQueue(std::shared_ptr<DispatchQueue> queue) {
  return [queue](const std::function<void()>& call) {
    std::promise<void> returned;
    // call and returned are captured by reference, which is sound only because the wait below
    // blocks until set_value has run.
    queue->async([&] {
      call();
      returned.set_value();
    });
    returned.get_future().wait();
  };
}

class SequenceCheckerDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TN_CHECK_SEQUENCES) GTEST_SKIP() << "this build compiles the checks out";
    // The process has queue threads running: the child starts afresh rather than forking them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }

  std::shared_ptr<DispatchQueue> home_ = DispatchQueue::serial("io.tallynest.test.home");
  std::shared_ptr<DispatchQueue> away_ = DispatchQueue::serial("io.tallynest.test.away");
};

// The main thread's name is the test program's, cut short by the kernel.
constexpr const char* kMainCaller = R"(thread "[^"]+" \(queue io\.tallynest\.main\))";

TEST_F(SequenceCheckerDeathTest, ACallPassesWhereTheObjectBelongsAndEndsTheProcessElsewhere) {
  struct Case {
    const char* name;
    // Makes the checker and binds it, using it once where it belongs when that binds it.
    std::function<std::unique_ptr<SequenceChecker>()> make;
    Place right;
    Place wrong;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"bound to the main queue, called from a thread of no queue",
       [] { return std::make_unique<SequenceChecker>("Ledger", DispatchQueue::main()); }, onMainThread,
       onWorkerThread,
       R"(Ledger::post ran on thread "worker" \(no queue\), but this Ledger belongs to queue io\.tallynest\.main)"},
      {"bound to a serial queue, called on the main thread",
       [this] { return std::make_unique<SequenceChecker>("Ledger", home_); }, onQueue(home_), onMainThread,
       std::string("Ledger::post ran on ") + kMainCaller + R"(, but this Ledger belongs to queue io\.tallynest\.test\.home)"},
      {"bound by its first use on a queue, called on another queue",
       [this] {
         auto checker = std::make_unique<SequenceChecker>("Ledger");
         // The first check, run on home_, binds the checker to that queue's thread, so the message
         // names thread "test.home".
         onQueue(home_)([&] { checker->check("open"); });
         return checker;
       },
       onQueue(home_), onQueue(away_),
       R"(Ledger::post ran on thread "test\.away" \(queue io\.tallynest\.test\.away\), but this Ledger belongs to )"
       R"(thread "test\.home" \(queue io\.tallynest\.test\.home\))"},
      {"used on the main thread, then bound to a queue",
       [this] {
         auto checker = std::make_unique<SequenceChecker>("Ledger");
         // The first check binds the checker to the main thread; bindTo then moves the binding to
         // home_, so a later call on the main thread fails.
         checker->check("open");
         checker->bindTo(home_);
         return checker;
       },
       onQueue(home_), onMainThread,
       std::string("Ledger::post ran on ") + kMainCaller + R"(, but this Ledger belongs to queue io\.tallynest\.test\.home)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checker = c.make();
    // Two calls where the checker belongs: the second shows that a passing check keeps the binding
    // as it was.
    c.right([&] { checker->check("post"); });
    c.right([&] { checker->check("post"); });
    // The wrong call runs in a death-test child, and c.message is a regular expression matched
    // against what it prints.
    EXPECT_DEATH(c.wrong([&] { checker->check("post"); }), c.message);
  }
}

TEST_F(SequenceCheckerDeathTest, ADetachedCheckerBelongsToTheThreadThatUsesItNext) {
  SequenceChecker checker("Ledger");
  checker.check("open");
  // After detach, the earlier binding to the main thread no longer holds; the next check, on
  // home_, binds the checker to that thread.
  checker.detach();
  onQueue(home_)([&] { checker.check("post"); });
  EXPECT_DEATH(checker.check("close"), std::string("Ledger::close ran on ") + kMainCaller +
                                           R"(, but this Ledger belongs to thread "test\.home")");
}

TEST_F(SequenceCheckerDeathTest, AMessageWithoutAMethodNamesTheClass) {
  SequenceChecker checker("Ledger", home_);
  // Without a method name, the message starts with the class name alone.
  EXPECT_DEATH(checker.check(), std::string("Ledger ran on ") + kMainCaller);
}

}  // namespace
}  // namespace platform
