/*
 * Tests NotificationCenter delivery. An observer added with a null sender receives every post of
 * its name, while one added with a sender pointer receives only posts from that object. A post's
 * JSON userInfo reaches the handler. removeObserver with the token returned by addObserver stops
 * delivery, even when it is called from inside the handler during a post.
 */
#include "platform/base/notification_center.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(NotificationCenterTest, DeliversByNameAndOptionalSender) {
  NotificationCenter center;
  auto sender = std::make_shared<int>(1);
  auto other = std::make_shared<int>(2);
  int anySender = 0, onlySender = 0, otherName = 0;
  center.addObserver("loaded", nullptr, [&](const Notification&) { ++anySender; });
  center.addObserver("loaded", sender.get(), [&](const Notification&) { ++onlySender; });
  center.addObserver("failed", nullptr, [&](const Notification&) { ++otherName; });

  // Posts are matched to observers by name and, where an observer named a sender, by the pointer
  // sender.get().
  center.post("loaded", sender);
  center.post("loaded", other);
  center.post("loaded");
  // anySender counts all three "loaded" posts, including the one with no sender. onlySender counts
  // only the post from sender, and the "failed" observer counts none.
  EXPECT_EQ(anySender, 3);
  EXPECT_EQ(onlySender, 1);
  EXPECT_EQ(otherName, 0);
}

TEST(NotificationCenterTest, PassesUserInfoAndStopsAfterRemoval) {
  NotificationCenter center;
  nlohmann::json seen;
  auto token = center.addObserver("failed", nullptr, [&](const Notification& n) { seen = n.userInfo; });
  center.post("failed", nullptr, {{"error", "boom"}});
  EXPECT_EQ(seen, (nlohmann::json{{"error", "boom"}}));
  center.removeObserver(token);
  center.post("failed", nullptr, {{"error", "again"}});
  // The second post reached no handler, so seen still holds the first payload.
  EXPECT_EQ(seen["error"], "boom");
}

TEST(NotificationCenterTest, HandlerMayRemoveItselfWhilePosting) {
  NotificationCenter center;
  int calls = 0;
  // The token is declared before the lambda so that the lambda, which captures it by reference,
  // sees the value assigned when addObserver returns.
  NotificationCenter::Token token = 0;
  token = center.addObserver("once", nullptr, [&](const Notification&) {
    ++calls;
    center.removeObserver(token);
  });
  center.post("once");
  // The observer removed itself during the first post, so this post finds no observer and calls
  // stays 1.
  center.post("once");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace platform
