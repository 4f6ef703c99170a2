// The UI runtime's crossings in a real web view, each beside its reference in the same run:
//   bridge   a promise call from the page to a trivial native method and back, one at a time,
//            against a raw script-message round trip with no runtime around it (and the same
//            method on the main queue, which saves the hops to a module queue and back);
//   events   native → page events sent in one burst, and the delay of single events.
// Prints one JSON object per figure on standard output.
//
//   page_bench [CALLS] [EVENTS]      (needs a display; ./tn bench runs it under Xvfb)
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/notification_center.h"
#include "platform/base/url.h"
#include "platform/gtk/view_peer.h"
#include "runtime/event_emitter.h"
#include "runtime/module_registry.h"
#include "runtime/notifications.h"
#include "runtime/runtime.h"
#include "runtime/transport.h"
#include "runtime/webkit/js_value.h"
#include "runtime/webkit/root_view.h"
#include "runtime/webkit/webkit_root_view_factory.h"
#include "tests/support/scripted_services.h"

namespace {

using runtime::Value;

// The trivial native side: a method that answers at once on the module's own queue, and one the
// page calls when a burst of events has arrived.
class BenchModule : public runtime::EventEmitter {
 public:
  static void exportMethods(runtime::MethodTable<BenchModule>& table) {
    table.add("noop", &BenchModule::noop);
    table.add("burstArrived", &BenchModule::burstArrived);
    table.add("ack", &BenchModule::ack);
  }
  std::vector<std::string> supportedEvents() const override { return {"TNBenchEvent"}; }
  // The page awaits each call before it makes the next, so the time between two arrivals is one
  // whole round trip; timed here, since the page's clock is too coarse for it.
  void noop(runtime::Resolve resolve, runtime::Reject) {
    arrivals.push_back(std::chrono::steady_clock::now());
    resolve(nullptr);
  }
  void burstArrived(runtime::Resolve resolve, runtime::Reject) {
    platform::DispatchQueue::main()->async([] { burstDone = std::chrono::steady_clock::now(); });
    resolve(nullptr);
  }
  static inline std::optional<std::chrono::steady_clock::time_point> burstDone;
  // The page acknowledges each single event at once; the time it arrives here ends that event's trip.
  void ack(runtime::Resolve resolve, runtime::Reject) {
    lastAck.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    acks.fetch_add(1, std::memory_order_release);
    resolve(nullptr);
  }
  static inline std::atomic<long long> lastAck{0};
  static inline std::atomic<int> acks{0};
  // Written on the module's queue while the page calls, read on the main thread after.
  static inline std::vector<std::chrono::steady_clock::time_point> arrivals;
};

// The same trivial method on the main queue: the bridge without the two thread hops to a module
// queue and back, to show what they cost.
class MainQueueBenchModule : public runtime::NativeModule {
 public:
  static void exportMethods(runtime::MethodTable<MainQueueBenchModule>& table) {
    table.add("noop", &MainQueueBenchModule::noop);
  }
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  void noop(runtime::Resolve resolve, runtime::Reject) {
    BenchModule::arrivals.push_back(std::chrono::steady_clock::now());
    resolve(nullptr);
  }
};

// Percentiles of the round trips between consecutive arrivals, in microseconds.
Value roundTripFigures(const std::vector<std::chrono::steady_clock::time_point>& arrivals) {
  std::vector<double> trips;
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    trips.push_back(std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
  }
  std::sort(trips.begin(), trips.end());
  const auto at = [&](double q) { return trips[std::min(trips.size() - 1, static_cast<std::size_t>(trips.size() * q))]; };
  double sum = 0;
  for (double trip : trips) sum += trip;
  return Value{{"calls", trips.size()}, {"p50_us", at(0.5)}, {"p99_us", at(0.99)}, {"min_us", trips.front()},
               {"max_us", trips.back()}, {"mean_us", sum / static_cast<double>(trips.size())}};
}

constexpr const char* kBundle = R"JS(
TNRuntime.registerComponent('TallyNestMobile', (root) => { root.textContent = 'bench'; });
)JS";


struct PageCall {
  bool done = false;
  std::optional<Value> result;
  std::string error;
};

void runUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  // Wakes the loop now and then, so the bound holds when nothing else happens.
  const guint wake = g_timeout_add(100, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      std::fprintf(stderr, "page_bench: no answer within %lld s\n", static_cast<long long>(bound.count()));
      std::exit(1);
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(wake);
}

Value inPage(WebKitWebView* view, const std::string& body) {
  auto call = std::make_shared<PageCall>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<PageCall>> call(static_cast<std::shared_ptr<PageCall>*>(data));
        GError* error = nullptr;
        platform::GObjectPtr<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
        platform::GErrorPtr owned(error);
        if (value) (*call)->result = runtime::webkit::valueFromJS(value.get());
        if (error) (*call)->error = error->message;
        (*call)->done = true;
      },
      new std::shared_ptr<PageCall>(call));
  runUntil([&] { return call->done; });
  if (!call->result) {
    std::fprintf(stderr, "page_bench: page function failed: %s\n", call->error.c_str());
    std::exit(1);
  }
  return *call->result;
}

void print(const char* name, Value figures) {
  figures["name"] = name;
  std::printf("%s\n", figures.dump().c_str());
  std::fflush(stdout);
}

GtkWidget* showInWindow(GtkWidget* child) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_set_child(GTK_WINDOW(window), child);
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

// The reference: the web engine's script message with reply, answered at once, nothing around it.
void measureRawRoundTrip(int calls) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "raw", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::raw",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
                     BenchModule::arrivals.push_back(std::chrono::steady_clock::now());
                     platform::GObjectPtr<JSCValue> answer(jsc_value_new_null(jsc_value_get_context(value)));
                     webkit_script_message_reply_return_value(reply, answer.get());
                     return TRUE;
                   }),
                   nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  g_object_unref(manager);
  GtkWidget* window = showInWindow(GTK_WIDGET(view));
  bool loaded = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(view, "<!DOCTYPE html><html><body>raw</body></html>", "about:blank");
  runUntil([&] { return loaded; });
  inPage(view, "for (let i = 0; i < 200; i++) await window.webkit.messageHandlers.raw.postMessage(i); return true;");
  BenchModule::arrivals.clear();
  inPage(view, "for (let i = 0; i <= " + std::to_string(calls) +
                   "; i++) await window.webkit.messageHandlers.raw.postMessage(i); return true;");
  print("raw_round_trip", roundTripFigures(BenchModule::arrivals));
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int events = argc > 2 ? std::atoi(argv[2]) : 100000;
  if (calls < 100 || events < 100) {
    std::fprintf(stderr, "usage: page_bench [CALLS>=100] [EVENTS>=100]\n");
    return 2;
  }
  gtk_init();

  // The bundle lives in a folder of its own, served as the page's resources.
  const auto folder = std::filesystem::temp_directory_path() / ("tn-page-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "main.jsbundle") << kBundle;

  runtime::ModuleRegistry registry;
  registry.add(runtime::describeModule<BenchModule>("TNBench"));
  registry.add(runtime::describeModule<MainQueueBenchModule>("TNBenchMain"));
  std::shared_ptr<runtime::Runtime> live;
  bool bundleLoaded = false;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      runtime::kBundleDidLoadNotification, nullptr, [&](const platform::Notification&) { bundleLoaded = true; });
  runtime::webkit::WebKitRootViewFactory::Options options;
  options.bundleURL = platform::URL::fileURLWithPath((folder / "main.jsbundle").string());
  options.services = tn::testing::scriptedServices();
  options.resourceFolder = folder.string();
  options.runtimeDidStart = [&](std::shared_ptr<runtime::Runtime> runtime) { live = std::move(runtime); };
  options.registry = &registry;
  runtime::webkit::WebKitRootViewFactory factory(std::move(options));
  auto root = factory.makeRootView("TallyNestMobile", Value::object());
  GtkWidget* window = showInWindow(platform::gtk::widgetForView(*root));
  runUntil([&] { return bundleLoaded && live; }, std::chrono::seconds(30));
  WebKitWebView* view = root->webView();

  // Bridge round trip, warmed up first as the raw one is.
  {
    inPage(view, "for (let i = 0; i < 200; i++) await TNRuntime.NativeModules.TNBench.noop(); return true;");
    BenchModule::arrivals.clear();
    inPage(view, "const m = TNRuntime.NativeModules.TNBench; for (let i = 0; i <= " + std::to_string(calls) +
                     "; i++) await m.noop(); return true;");
    print("bridge_round_trip", roundTripFigures(BenchModule::arrivals));
    inPage(view, "for (let i = 0; i < 200; i++) await TNRuntime.NativeModules.TNBenchMain.noop(); return true;");
    BenchModule::arrivals.clear();
    inPage(view, "const m = TNRuntime.NativeModules.TNBenchMain; for (let i = 0; i <= " + std::to_string(calls) +
                     "; i++) await m.noop(); return true;");
    print("bridge_round_trip_main_queue", roundTripFigures(BenchModule::arrivals));
  }

  // A burst: every event queued at once on the main thread, timed until the page has seen them all.
  {
    inPage(view, "window.benchSeen = 0; window.benchTarget = " + std::to_string(events) + R"JS(;
      TNRuntime.DeviceEventEmitter.addListener('TNBenchEvent', () => {
        if (++window.benchSeen === window.benchTarget) TNRuntime.NativeModules.TNBench.burstArrived();
      });
      return true;)JS");
    BenchModule::burstDone.reset();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < events; ++i) live->enqueueJSCall(runtime::kDeviceEventEmitterModule, runtime::kDeviceEventEmitterEmit,
                                                         Value::array({"TNBenchEvent", Value{{"i", i}}}));
    runUntil([&] { return BenchModule::burstDone.has_value(); });
    const double seconds = std::chrono::duration<double>(*BenchModule::burstDone - start).count();
    print("event_burst", Value{{"events", events}, {"seconds", seconds}, {"events_per_s", events / seconds}});
  }

  // Single events, one at a time: from the native send until the page's listener has answered with
  // a call that reached the native side (so one page → native crossing is part of the figure).
  {
    const int singles = 1000;
    inPage(view, R"JS(TNRuntime.DeviceEventEmitter.addListener('TNBenchSingle', () => { TNRuntime.NativeModules.TNBench.ack(); });
      return true;)JS");
    std::vector<double> delays;
    for (int i = 0; i < singles; ++i) {
      const auto sent = std::chrono::steady_clock::now();
      live->enqueueJSCall(runtime::kDeviceEventEmitterModule, runtime::kDeviceEventEmitterEmit,
                          Value::array({"TNBenchSingle", Value{{"i", i}}}));
      runUntil([&] { return BenchModule::acks.load(std::memory_order_acquire) == i + 1; });
      const std::chrono::steady_clock::time_point acked{
          std::chrono::steady_clock::duration{BenchModule::lastAck.load(std::memory_order_relaxed)}};
      delays.push_back(std::chrono::duration<double, std::micro>(acked - sent).count());
    }
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double q) { return delays[std::min(delays.size() - 1, static_cast<std::size_t>(delays.size() * q))]; };
    print("event_latency", Value{{"events", singles}, {"p50_us", at(0.5)}, {"p99_us", at(0.99)},
                                 {"min_us", delays.front()}, {"max_us", delays.back()}});
  }

  gtk_window_destroy(GTK_WINDOW(window));
  root.reset();
  if (live) live->invalidate();
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  measureRawRoundTrip(calls);
  std::filesystem::remove_all(folder);
  return 0;
}
