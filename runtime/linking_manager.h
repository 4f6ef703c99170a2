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

// URLs in both directions. Inbound: handleOpenURL, callable before any runtime exists (the app
// routes the desktop's URL-open to it at launch), passes each URL to the UI layer as the event
// "url" with body {"url": U}; URLs that arrive before a live runtime are kept and delivered once
// one starts. Such an event is sent as one that outlives its page: the transport keeps it until
// a page has run its bundle, and one it could not deliver before it went away comes back here
// (returnUndeliveredURLs) for the next runtime. Outbound: the exported module "Linking" with
// openURL(url), which hands http, https and mailto URLs to the workspace and resolves true.
//
// Threads: handleOpenURL from any thread; the module's methods run on the main queue. The
// class-level mutex in linking_manager.cc guards the pending URLs and the live instance.
class LinkingManager : public NativeModule {
 public:
  static constexpr const char* kModuleName = "Linking";
  static constexpr const char* kOpenURLEvent = "url";

  static void handleOpenURL(std::string url);

  // URLs whose open-URL events never reached a page; they go out again ahead of the URLs still
  // waiting for a runtime. Any thread.
  static void returnUndeliveredURLs(std::vector<std::string> urls);

  // What an open-URL event of url does when its transport goes away before delivering it: hands
  // the URL back for the next runtime.
  static IfUndelivered returnIfUndelivered(std::string url);

  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  void setUp() override;
  void invalidate() override;

  static void exportMethods(MethodTable<LinkingManager>& table);

  void openURL(Value url, Resolve resolve, Reject reject);
};

}  // namespace runtime
