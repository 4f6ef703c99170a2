#pragma once

#include <memory>
#include <string>

namespace runtime {

class Runtime;

// The runtime's load notifications, posted on the main thread through
// platform::NotificationCenter::defaultCenter().

// The bundle was loaded and run; the object is the live runtime instance.
inline constexpr const char* kBundleDidLoadNotification = "TNRuntimeBundleDidLoadNotification";
// The bundle failed to load; the user info is {"error": description}.
inline constexpr const char* kBundleDidFailNotification = "TNRuntimeBundleDidFailNotification";
// The root view received its first UI-layer content.
inline constexpr const char* kContentDidAppearNotification = "TNRuntimeContentDidAppearNotification";

// Each helper posts on the main thread: at once when called there, else through an async hop.
void postBundleDidLoad(std::shared_ptr<Runtime> runtime);
void postBundleDidFail(std::string description);
// object: the root view or whatever the poster names as sender; may be null.
void postContentDidAppear(std::shared_ptr<void> object = nullptr);

}  // namespace runtime
