// Native calls dispatched and settled per second through the runtime core: page call in through
// the scripted transport, method run on its queue, settlement back on the main thread.

#include <benchmark/benchmark.h>
#include <glib.h>

#include <memory>

#include "platform/base/dispatch_queue.h"
#include "runtime/module_registry.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "tests/support/scripted_services.h"

namespace {

class BenchEcho : public runtime::NativeModule {
 public:
  static void exportMethods(runtime::MethodTable<BenchEcho>& table) { table.add("echo", &BenchEcho::echo); }
  void echo(runtime::Value value, runtime::Resolve resolve, runtime::Reject) { resolve(std::move(value)); }
};

class BenchMainEcho : public BenchEcho {
 public:
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  static void exportMethods(runtime::MethodTable<BenchMainEcho>& table) { table.add("echo", &BenchMainEcho::echo); }
};

// Sends batch calls, then runs the main context until every one has settled.
void runCalls(benchmark::State& state, const char* module) {
  runtime::ModuleRegistry registry;
  registry.add(runtime::describeModule<BenchEcho>("BenchEcho"));
  registry.add(runtime::describeModule<BenchMainEcho>("BenchMainEcho"));
  auto transport = std::make_shared<runtime::ScriptedTransport>();
  auto live = runtime::Runtime::create(transport, tn::testing::scriptedServices(), registry);
  const auto batch = state.range(0);
  const runtime::Value args = runtime::Value::array({runtime::Value{{"amount", 12.5}, {"currency", "EUR"}}});
  for (auto _ : state) {
    const std::size_t target = transport->settlementCount() + static_cast<std::size_t>(batch);
    for (int64_t i = 0; i < batch; ++i) transport->call(module, "echo", args);
    while (transport->settlementCount() < target) g_main_context_iteration(nullptr, TRUE);
  }
  state.SetItemsProcessed(state.iterations() * batch);
  live->invalidate();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void BM_DispatchSettle_SerialQueue(benchmark::State& state) { runCalls(state, "BenchEcho"); }
void BM_DispatchSettle_MainQueue(benchmark::State& state) { runCalls(state, "BenchMainEcho"); }

// Wall time: most of a round trip is waiting for another thread or the main loop.
BENCHMARK(BM_DispatchSettle_SerialQueue)->Arg(1)->Arg(100)->UseRealTime();
BENCHMARK(BM_DispatchSettle_MainQueue)->Arg(1)->Arg(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
