#include "runtime/app_delegate_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/base/dispatch_queue.h"
#include "platform/ui/application.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "tests/support/main_loop.h"

namespace runtime {
namespace {

// Torn down on the main queue, the way the view registry and the linking module are.
class MainQueueHolder : public NativeModule {
 public:
  static void exportMethods(MethodTable<MainQueueHolder>&) {}
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  void invalidate() override { released = true; }
  static inline bool released = false;
};

// On a queue of its own; its teardown does not return until the test opens the gate, long after
// the end of the program would have given up on it.
class StuckHolder : public NativeModule {
 public:
  static void exportMethods(MethodTable<StuckHolder>&) {}
  void invalidate() override {
    entered = true;
    std::unique_lock lock(mutex);
    opened.wait(lock, [] { return open; });
    returned = true;
  }
  static void openGate() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  static inline std::mutex mutex;  // guards open
  static inline std::condition_variable opened;
  static inline bool open = false;
  static inline std::atomic<bool> entered{false};
  static inline std::atomic<bool> returned{false};
};

class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainQueueHolder::released = false;
    StuckHolder::open = false;
    StuckHolder::entered = false;
    StuckHolder::returned = false;
  }

  void TearDown() override {
    platform::Application::shared().setDelegate(nullptr);
    StuckHolder::openGate();
    EXPECT_TRUE(tn::testing::runMainUntil([] { return StuckHolder::returned || !StuckHolder::entered; }));
  }

  std::shared_ptr<AppDelegateBase> delegateWithRuntime() {
    registry_.add(describeModule<MainQueueHolder>("MainQueueHolder"));
    registry_.add(describeModule<StuckHolder>("StuckHolder"));
    auto delegate = std::make_shared<AppDelegateBase>();
    delegate->setLiveRuntime(Runtime::create(std::make_shared<ScriptedTransport>(), registry_));
    delegate->setTerminationTimeout(std::chrono::milliseconds(50));
    platform::Application::shared().setDelegate(delegate);
    return delegate;
  }

  ModuleRegistry registry_;
};

// The application model has no peer here, as in tn-headless: terminate reaches the delegate at once.
TEST_F(ShutdownTest, TerminateInvalidatesTheRuntimeWithoutWaitingForAStuckModule) {
  auto delegate = delegateWithRuntime();
  platform::Application::shared().terminate();
  // terminate returned although one module is still inside its teardown: the wait is bounded.
  EXPECT_FALSE(delegate->liveRuntime()->isValid());
  EXPECT_TRUE(MainQueueHolder::released);
  EXPECT_FALSE(StuckHolder::returned);
  EXPECT_TRUE(tn::testing::runMainUntil([] { return StuckHolder::entered.load(); }));
}

TEST_F(ShutdownTest, TerminateWithoutARuntimeEndsQuietly) {
  auto delegate = std::make_shared<AppDelegateBase>();
  platform::Application::shared().setDelegate(delegate);
  platform::Application::shared().terminate();
  EXPECT_EQ(delegate->liveRuntime(), nullptr);
}

}  // namespace
}  // namespace runtime
