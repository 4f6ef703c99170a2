#pragma once

#include <glib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/glib_ptr.h"

#include "runtime/event_emitter.h"
#include "runtime/module_registry.h"
#include "runtime/native_view.h"
#include "runtime/view_manager.h"

namespace runtime::webkit::testing {

// The module the WebKit tests call: answers from the main queue with what it was given, and
// sends "TNTestTick" events while the page listens.
class TestEchoModule : public EventEmitter {
 public:
  static constexpr const char* kModuleName = "TNTestEcho";
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  std::vector<std::string> supportedEvents() const override { return {"TNTestTick"}; }

  static void exportMethods(MethodTable<TestEchoModule>& table) {
    table.add("echo", &TestEchoModule::echo);
    table.add("fail", &TestEchoModule::fail);
    table.add("failWithError", &TestEchoModule::failWithError);
    table.add("tick", &TestEchoModule::tick);
    table.add("measure", &TestEchoModule::measure);
    table.add("fanOut", &TestEchoModule::fanOut);
  }

  void echo(Value value, Resolve resolve, Reject) { resolve(std::move(value)); }
  void fail(Value code, Value message, Resolve, Reject reject) {
    reject(code.is_string() ? code.get<std::string>() : "E_TEST", message.is_string() ? message.get<std::string>() : "");
  }
  void failWithError(Resolve, Reject reject) {
    reject("E_TEST_ERROR", "Seven went wrong", platform::Error{"TNTestDomain", 7, "Seven went wrong"});
  }
  // Sends one event with body {"n": n} from the module itself, as a real module would.
  void tick(Value n, Resolve resolve, Reject) {
    sendEvent("TNTestTick", Value{{"n", n}});
    resolve(nullptr);
  }

  // The value with every string of more than 1000 bytes replaced by {bytes, sha256}, so a long
  // argument is checked without sending it back.
  void measure(Value value, Resolve resolve, Reject) { resolve(measured(std::move(value))); }

  // Starts `threads` threads that each send `events` ticks {thread, n}; the last to finish
  // resolves with the number sent. Every tick is sent before the answer.
  void fanOut(Value threads, Value events, Resolve resolve, Reject) {
    const int threadCount = threads.get<int>();
    const int eventCount = events.get<int>();
    auto left = std::make_shared<std::atomic<int>>(threadCount);
    for (int t = 0; t < threadCount; ++t) {
      std::thread([this, self = shared_from_this(), t, threadCount, eventCount, left, resolve] {
        for (int n = 0; n < eventCount; ++n) sendEvent("TNTestTick", Value{{"thread", t}, {"n", n}});
        if (left->fetch_sub(1) == 1) resolve(threadCount * eventCount);
      }).detach();
    }
  }

  static Value measured(Value value) {
    if (value.is_string() && value.get_ref<const std::string&>().size() > 1000) {
      const auto& text = value.get_ref<const std::string&>();
      platform::GCharPtr digest(g_compute_checksum_for_data(
          G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size()));
      return Value{{"bytes", text.size()}, {"sha256", digest.get()}};
    }
    if (value.is_structured()) {
      for (auto& member : value) member = measured(std::move(member));
    }
    return value;
  }

  std::atomic<int> starts{0};
  std::atomic<int> stops{0};

 protected:
  void startObserving() override { ++starts; }
  void stopObserving() override { ++stops; }
};

// A native view component "TNTestView" whose views show nothing.
class TestViewManager : public ViewManager {
 public:
  static constexpr const char* kModuleName = "TNTestView";
  class View : public NativeView {
   public:
    void setProperty(const std::string&, const std::string&) override {}
    void resetProperty(const std::string&) override {}
  };
  std::shared_ptr<NativeView> view() override { return std::make_shared<View>(); }
  std::vector<std::string> propertyNames() const override { return {}; }
};

}  // namespace runtime::webkit::testing
