/*
 * Goes through every module of a valid runtime and queues a reset on each module's method queue:
 * view registries remove all views and event emitters reset their listeners.
 */
#include "runtime/page_reset.h"

#include "platform/base/dispatch_queue.h"
#include "runtime/event_emitter.h"
#include "runtime/runtime.h"
#include "runtime/view_registry.h"

namespace runtime {

void resetPageState(Runtime& runtime) {
  if (!runtime.isValid()) return;
  for (const auto& name : runtime.moduleNames()) {
    auto module = runtime.moduleForName(name);
    // A module with no instance or no assigned queue is skipped.
    if (!module || !module->assignedMethodQueue()) continue;
    if (auto views = std::dynamic_pointer_cast<ViewRegistry>(module)) {
      module->assignedMethodQueue()->async([views] { views->removeAllViews(); });
    } else if (auto emitter = std::dynamic_pointer_cast<EventEmitter>(module)) {
      module->assignedMethodQueue()->async([emitter] { emitter->resetListeners(); });
    }
  }
}

}  // namespace runtime
