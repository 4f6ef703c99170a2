/*
 * Tests that the bundle-loaded, bundle-failed and content-appeared notifications are delivered on
 * the main thread whatever thread posts them. Before each test the fixture observes all three
 * names on the default center. It records each notification with whether it arrived on main, and
 * removes the observers after the test.
 */
#include "runtime/notifications.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/dispatch_queue.h"
#include "platform/base/notification_center.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "tests/support/main_loop.h"
#include "tests/support/scripted_services.h"

namespace runtime {
namespace {

struct Observed {
  platform::Notification notification;
  bool onMain;
};

class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A null object observes each name from any sender.
    for (const char* name : {kBundleDidLoadNotification, kBundleDidFailNotification, kContentDidAppearNotification}) {
      tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, [this](const platform::Notification& n) {
            // Records the main-thread check at delivery time, which is what the test asserts on.
            observed_.push_back({n, platform::DispatchQueue::main()->isCurrent()});
          }));
    }
  }
  void TearDown() override {
    for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  }
  std::vector<platform::NotificationCenter::Token> tokens_;
  std::vector<Observed> observed_;
};

// The bundle-loaded notification carries the runtime as its object, and the failure carries its
// message under "error" in userInfo.
TEST_F(NotificationsTest, PostedOnTheMainThreadFromAnyThread) {
  auto live = Runtime::create(std::make_shared<ScriptedTransport>(), tn::testing::scriptedServices(), ModuleRegistry());
  std::thread worker([live] {
    postBundleDidLoad(live);
    postBundleDidFail("Could not connect");
  });
  worker.join();
  postContentDidAppear();
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return observed_.size() == 3; }));
  // Posted on main directly, content-appeared came first; the worker's two followed in order.
  EXPECT_EQ(observed_[0].notification.name, kContentDidAppearNotification);
  EXPECT_EQ(observed_[1].notification.name, kBundleDidLoadNotification);
  EXPECT_EQ(observed_[1].notification.object.get(), live.get());
  EXPECT_EQ(observed_[2].notification.name, kBundleDidFailNotification);
  EXPECT_EQ(observed_[2].notification.userInfo, (nlohmann::json{{"error", "Could not connect"}}));
  for (const auto& o : observed_) EXPECT_TRUE(o.onMain) << o.notification.name;
  // Ends the runtime this test created, since no fixture does it here.
  live->invalidate();
}

}  // namespace
}  // namespace runtime
