/*
 * Posts the runtime's three load notifications through the default notification center on the main
 * thread. All three go through one helper, which runs the post at once when already on the main
 * queue and otherwise queues it there.
 */
#include "runtime/notifications.h"

#include <utility>

#include "platform/base/dispatch_queue.h"
#include "platform/base/notification_center.h"
#include "runtime/runtime.h"

namespace runtime {

namespace {

void postOnMain(std::string name, std::shared_ptr<void> object, nlohmann::json userInfo) {
  // The name, sender and user info are moved into the task, so they go with it to the thread that
  // runs it.
  auto post = [name = std::move(name), object = std::move(object), userInfo = std::move(userInfo)]() mutable {
    platform::NotificationCenter::defaultCenter().post(std::move(name), std::move(object), std::move(userInfo));
  };
  platform::DispatchQueue::main()->runOrPost(std::move(post));
}

}  // namespace

void postBundleDidLoad(std::shared_ptr<Runtime> runtime) {
  // The runtime is passed as a type-erased sender object, and the user info is a JSON null.
  postOnMain(kBundleDidLoadNotification, std::static_pointer_cast<void>(std::move(runtime)), nullptr);
}

void postBundleDidFail(std::string description) {
  postOnMain(kBundleDidFailNotification, nullptr, nlohmann::json{{"error", std::move(description)}});
}

void postContentDidAppear(std::shared_ptr<void> object) {
  postOnMain(kContentDidAppearNotification, std::move(object), nullptr);
}

}  // namespace runtime
