#pragma once

#include <atomic>
#include <vector>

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
