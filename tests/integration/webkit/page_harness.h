#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/notification_center.h"
#include "platform/ui/workspace.h"
#include "runtime/host_services.h"
#include "runtime/module_registry.h"
#include "runtime/value.h"
#include "runtime/webkit/root_view.h"

typedef struct _GtkWidget GtkWidget;

namespace runtime::webkit {
class WebKitTransport;
}

namespace runtime::webkit::testing {

// One notification as a test saw it.
struct SeenNotification {
  std::string name;
  std::shared_ptr<void> object;
  Value userInfo;
};

// A root view made by WebKitRootViewFactory in a shown GtkWindow, with a registry holding the
// test module "TNTestEcho", the runtime's load notifications recorded, and a scripted workspace.
// Main thread.
class PageTest : public ::testing::Test {
 protected:
  // The title of the test's window, for tools that find it on the display.
  static constexpr const char* kWindowTitle = "tn-page-test";

  PageTest();
  void SetUp() override;
  void TearDown() override;

  // The fixture resources folder of that name (tests/fixtures/webkit/<name>).
  static std::string fixtureFolder(const std::string& name);

  // Makes the root view over folder and loads bundleFile from it (none: no bundle URL).
  void start(const std::string& folder, const std::optional<std::string>& bundleFile = "main.jsbundle");

  // Waits until a notification of that name has been seen; the first such one.
  const SeenNotification* waitFor(const char* name);
  std::vector<SeenNotification> seen(const char* name) const;

  // Runs body as an async function in the page and returns what it returned, as JSON. None when
  // it threw or did not finish within deadline.
  std::optional<Value> inPage(const std::string& body,
                              std::chrono::milliseconds deadline = std::chrono::seconds(20));

  // The rejection the page saw from an awaited expression, as {code, message, error, isError}.
  Value rejectionOf(const std::string& expression);

  // The started runtime's transport, the web view's own; none before start().
  std::shared_ptr<WebKitTransport> webkitTransport() const;

  runtime::ModuleRegistry registry_;
  std::shared_ptr<platform::ScriptedWorkspace> workspace_;
  // What start() hands the runtime; SetUp() fills it in with workspace_, and a test may change it
  // before start().
  HostServices services_;
  std::shared_ptr<RootView> root_;
  std::shared_ptr<Runtime> startedRuntime_;
  GtkWidget* window_ = nullptr;

 private:
  std::vector<platform::NotificationCenter::Token> tokens_;
  std::vector<SeenNotification> notifications_;
};

}  // namespace runtime::webkit::testing
