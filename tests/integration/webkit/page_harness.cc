/*
 * Provides the PageTest harness for the WebKit integration tests. SetUp builds fresh scripted
 * services and records three runtime notifications. start() makes a root view through
 * WebKitRootViewFactory and shows it in a GTK window. inPage() runs script in that view's page and
 * pumps the main loop until WebKit calls back. waitFor() and seen() search the recorded
 * notifications, and TearDown() undoes the subscriptions and releases the window, root view and
 * runtime. SetUp must run before start(), and start() must run before inPage(), because inPage()
 * uses root_'s web view.
 */
#include "tests/integration/webkit/page_harness.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include "platform/base/glib_ptr.h"
#include "platform/base/url.h"
#include "platform/gtk/view_peer.h"
#include "runtime/linking_manager.h"
#include "runtime/notifications.h"
#include "runtime/runtime.h"
#include "runtime/webkit/js_value.h"
#include "runtime/webkit/webkit_root_view_factory.h"
#include "runtime/webkit/webkit_transport.h"
#include "tests/integration/webkit/test_echo_module.h"
#include "tests/support/main_loop.h"
#include "tests/support/scripted_services.h"

namespace runtime::webkit::testing {
namespace {

// Shared by inPage and onCallFinished. done is set whether or not a result arrived, so inPage's
// wait ends on failure too, and result then stays empty.
struct PageCall {
  bool done = false;
  std::optional<Value> result;
};

void onCallFinished(GObject* view, GAsyncResult* result, gpointer data) {
  // data is the heap-allocated shared_ptr that inPage made, and this takes ownership and deletes
  // it on return. The callback holds its own reference, so the PageCall stays alive even after
  // inPage has given up at its deadline.
  std::unique_ptr<std::shared_ptr<PageCall>> call(static_cast<std::shared_ptr<PageCall>*>(data));
  GError* error = nullptr;
  const platform::GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  // Takes ownership of the error so it is freed on both paths; the message is read before this
  // scope ends.
  const platform::GErrorPtr owned(error);
  if (value) {
    (*call)->result = valueFromJS(value.get());
  } else {
    // The failure is recorded and result stays empty, so inPage returns nullopt.
    ADD_FAILURE() << "page function failed: " << (error ? error->message : "?");
  }
  (*call)->done = true;
}

}  // namespace

// Once per test: a test that starts over (TearDown, SetUp) keeps its modules, and registering
// them twice would be a clash.
PageTest::PageTest() {
  registry_.add(describeModule<TestEchoModule>(TestEchoModule::kModuleName));
  registry_.add(describeModule<TestViewManager>(TestViewManager::kModuleName));
}

void PageTest::SetUp() {
  // A new workspace each time, so openedURLs starts empty. services_ is rebuilt and then given
  // this workspace, and a test may still change services_ before calling start().
  workspace_ = std::make_shared<platform::ScriptedWorkspace>();
  services_ = tn::testing::scriptedServices();
  services_.workspace = workspace_;
  // The observers capture this; TearDown removes them before the fixture goes away, so no callback
  // writes into a destroyed test.
  for (const char* name : {kBundleDidLoadNotification, kBundleDidFailNotification, kContentDidAppearNotification}) {
    tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [this](const platform::Notification& n) {
          notifications_.push_back({n.name, n.object, n.userInfo});
        }));
  }
}

void PageTest::TearDown() {
  // TearDown may run twice, once called by a test and once by gtest. Clearing the tokens, nulling
  // window_ and resetting the pointers makes the second run do nothing.
  for (auto token : tokens_) platform::NotificationCenter::defaultCenter().removeObserver(token);
  tokens_.clear();
  notifications_.clear();
  if (window_) gtk_window_destroy(GTK_WINDOW(window_));
  window_ = nullptr;
  root_.reset();
  startedRuntime_.reset();
}

// For example, "basic" gives TN_WEBKIT_FIXTURES followed by "/basic".
std::string PageTest::fixtureFolder(const std::string& name) { return std::string(TN_WEBKIT_FIXTURES) + "/" + name; }

void PageTest::start(const std::string& folder, const std::optional<std::string>& bundleFile) {
  WebKitRootViewFactory::Options options;
  // With no bundleFile, bundleURL is left unset, and the lifecycle tests rely on no page running
  // in that case.
  if (bundleFile) options.bundleURL = platform::URL::fileURLWithPath(folder + "/" + *bundleFile);
  options.resourceFolder = folder;
  options.registry = &registry_;
  options.services = services_;
  // The only way the test gets hold of the runtime; webkitTransport() and the tests reach it
  // through startedRuntime_.
  options.runtimeDidStart = [this](std::shared_ptr<Runtime> runtime) { startedRuntime_ = std::move(runtime); };
  WebKitRootViewFactory factory(std::move(options));
  root_ = factory.makeRootView("TallyNestMobile", Value{{"answer", 42}});
  ASSERT_TRUE(root_);

  // The window is titled, sized and presented so that tools can find it on the display and page
  // elements get real layout boxes.
  window_ = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window_), kWindowTitle);
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  gtk_window_set_child(GTK_WINDOW(window_), platform::gtk::widgetForView(*root_));
  gtk_window_present(GTK_WINDOW(window_));
}

const SeenNotification* PageTest::waitFor(const char* name) {
  // Returns a pointer into notifications_. It stays valid only until another notification is
  // recorded or TearDown clears the list.
  const auto find = [this, name]() -> const SeenNotification* {
    for (const auto& n : notifications_) {
      if (n.name == name) return &n;
    }
    return nullptr;
  };
  // The wait's own result is ignored. Searching again after up to 20 seconds returns nullptr if
  // the notification never came, and callers assert on that.
  tn::testing::runMainUntil([&] { return find() != nullptr; }, std::chrono::seconds(20));
  return find();
}

std::vector<SeenNotification> PageTest::seen(const char* name) const {
  std::vector<SeenNotification> matching;
  for (const auto& n : notifications_) {
    if (n.name == name) matching.push_back(n);
  }
  return matching;
}

std::optional<Value> PageTest::inPage(const std::string& body, std::chrono::milliseconds deadline) {
  auto call = std::make_shared<PageCall>();
  // The body runs as an async function with no arguments, so it may use await. The callback gets
  // its own heap copy of the shared_ptr.
  webkit_web_view_call_async_javascript_function(root_->webView(), body.c_str(), static_cast<gssize>(body.size()),
                                                 nullptr, nullptr, nullptr, nullptr, onCallFinished,
                                                 new std::shared_ptr<PageCall>(call));
  // If the deadline passes, the call stays outstanding, and its callback later frees its own
  // reference.
  if (!tn::testing::runMainUntil([&] { return call->done; }, deadline)) {
    ADD_FAILURE() << "page function did not finish: " << body;
    return std::nullopt;
  }
  return call->result;
}

std::shared_ptr<WebKitTransport> PageTest::webkitTransport() const {
  // Null before start(), or when the runtime's transport is not a WebKitTransport.
  return startedRuntime_ ? std::dynamic_pointer_cast<WebKitTransport>(startedRuntime_->transport()) : nullptr;
}

Value PageTest::rejectionOf(const std::string& expression) {
  // A value that resolves comes back as {resolved: ...}, with undefined turned into null so the
  // key survives the trip as JSON. A throw yields the error's code, message and error fields and
  // whether it is an Error.
  const auto result = inPage(
      "try { const value = await (" + expression + "); return {resolved: value === undefined ? null : value}; }"
      " catch (e) { return {code: e.code, message: e.message, error: e.error, isError: e instanceof Error}; }");
  // An empty Value when inPage failed or timed out.
  return result.value_or(Value());
}

}  // namespace runtime::webkit::testing
