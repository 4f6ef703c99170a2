#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "runtime/module_registry.h"
#include "runtime/native_module.h"

namespace runtime {

// URLs in both directions. Inbound: while its runtime runs, the module takes the URLs of the
// host's LinkInbox (services().links) and passes each to the UI layer as the event "url" with
// body {"url": U}. Such an event is sent as one that outlives its page: the transport keeps it
// until a page has run its bundle, and one it could not deliver before it went away goes back to
// the inbox for the next runtime. Outbound: the exported module "Linking" with openURL(url),
// which hands http, https and mailto URLs to the workspace and resolves true.
//
// Threads: the module's methods run on the main queue; deliver from any thread.
class LinkingManager : public NativeModule {
 public:
  static constexpr const char* kModuleName = "Linking";
  static constexpr const char* kOpenURLEvent = "url";

  // Sends url to live's page as an open-URL event that outlives its page.
  static void deliver(Runtime& live, std::string url, IfUndelivered ifUndelivered);

  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  void setUp() override;
  void invalidate() override;

  static void exportMethods(MethodTable<LinkingManager>& table);

  void openURL(Value url, Resolve resolve, Reject reject);
};

}  // namespace runtime
