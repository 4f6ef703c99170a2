#include "runtime/app_delegate_base.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/base/dispatch_queue.h"
#include "platform/ui/application.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "tests/support/main_loop.h"
#include "tests/unit/runtime/runtime_fixture.h"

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

// On a queue of its own, the gated probe's teardown does not return until the test opens the
// gate, long after the end of the program would have given up on it.
using testing::GatedTeardownProbe;

class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainQueueHolder::released = false;
    GatedTeardownProbe::reset();
  }

  void TearDown() override {
    platform::Application::shared().setDelegate(nullptr);
    GatedTeardownProbe::openGate();
    EXPECT_TRUE(tn::testing::runMainUntil([] { return GatedTeardownProbe::returned || !GatedTeardownProbe::entered; }));
  }

  std::shared_ptr<AppDelegateBase> delegateWithRuntime() {
    registry_.add(describeModule<MainQueueHolder>("MainQueueHolder"));
    registry_.add(describeModule<GatedTeardownProbe>("GatedTeardownProbe"));
    auto delegate = std::make_shared<AppDelegateBase>();
    delegate->setLiveRuntime(Runtime::create(std::make_shared<ScriptedTransport>(), tn::testing::scriptedServices(), registry_));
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
  EXPECT_FALSE(GatedTeardownProbe::returned);
  EXPECT_TRUE(tn::testing::runMainUntil([] { return GatedTeardownProbe::entered.load(); }));
}

TEST_F(ShutdownTest, TerminateWithoutARuntimeEndsQuietly) {
  auto delegate = std::make_shared<AppDelegateBase>();
  platform::Application::shared().setDelegate(delegate);
  platform::Application::shared().terminate();
  EXPECT_EQ(delegate->liveRuntime(), nullptr);
}

}  // namespace
}  // namespace runtime
