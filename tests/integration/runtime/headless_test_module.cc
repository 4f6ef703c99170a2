// A module linked only into tn-headless-testmodules: it resolves, rejects and sends events, so the
// end-to-end test can see each kind of output line.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/console_log.h"
#include "runtime/event_emitter.h"
#include "runtime/module_registry.h"

namespace {

class TNHeadlessProbe : public runtime::EventEmitter {
 public:
  std::vector<std::string> supportedEvents() const override { return {"TNProbeTick", "TNProbeBare"}; }

  static void exportMethods(runtime::MethodTable<TNHeadlessProbe>& table) {
    table.add("echo", &TNHeadlessProbe::echo);
    table.add("fail", &TNHeadlessProbe::fail);
    table.add("tick", &TNHeadlessProbe::tick);
    table.add("forget", &TNHeadlessProbe::forget);
    table.add("doubled", &TNHeadlessProbe::doubled);
    table.add("explode", &TNHeadlessProbe::explode);
  }

  void echo(runtime::Value value, runtime::Resolve resolve, runtime::Reject) { resolve(value); }

  void fail(runtime::Value withError, runtime::Resolve, runtime::Reject reject) {
    if (withError == true) {
      reject("E_PROBE", "Probe failed", platform::Error{"POSIX", 13, "Permission denied"});
    } else {
      reject("E_PROBE", "Probe failed");
    }
  }

  // Sends count events with a body, one without, then resolves with the count.
  void tick(runtime::Value count, runtime::Resolve resolve, runtime::Reject reject) {
    if (!count.is_number_integer() || count.get<int>() < 0) return reject("E_PROBE_COUNT", "Count is not a whole number");
    for (int i = 0; i < count.get<int>(); ++i) sendEvent("TNProbeTick", runtime::Value{{"n", i}});
    sendEvent("TNProbeBare");
    resolve(count);
  }

  // Drops its promise without settling it.
  void forget(runtime::Resolve, runtime::Reject) {}

  // Trusts its argument to be a number, as a careless module would.
  void doubled(runtime::Value number, runtime::Resolve resolve, runtime::Reject) { resolve(number.get<int>() * 2); }

  void explode(runtime::Resolve, runtime::Reject) { throw std::runtime_error("Probe exploded"); }

  // Says on standard error that the program's end reached it.
  void invalidate() override {
    EventEmitter::invalidate();
    platform::consoleLog("TNHeadlessProbe released");
  }
};

TN_EXPORT_MODULE(TNHeadlessProbe);

}  // namespace
