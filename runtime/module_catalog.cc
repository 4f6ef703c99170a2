/*
 * Builds the list of everything a page can reach in a live runtime, sorted by module name. Each
 * entry lists the module's exported method names, also sorted, and adds the names of events and
 * properties when the live instance supports them.
 */
#include "runtime/module_catalog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime/event_emitter.h"
#include "runtime/view_manager.h"

namespace runtime {

Value moduleCatalog(const Runtime& live) {
  Value modules = Value::array();
  std::vector<std::string> names = live.moduleNames();
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const ModuleDescriptor* descriptor = live.descriptorForName(name);
    // A name with no descriptor is left out, so only modules the runtime can describe appear.
    if (!descriptor) continue;
    std::vector<std::string> methods;
    for (const auto& method : descriptor->methods) methods.push_back(method.name);
    std::sort(methods.begin(), methods.end());
    Value entry{{"name", name}, {"methods", methods}};
    const auto instance = live.moduleForName(name);
    // The two casts are checked separately, so one instance that is both an emitter and a view
    // manager gets both "events" and "properties".
    if (auto emitter = std::dynamic_pointer_cast<EventEmitter>(instance)) entry["events"] = emitter->supportedEvents();
    if (auto manager = std::dynamic_pointer_cast<ViewManager>(instance)) entry["properties"] = manager->propertyNames();
    modules.push_back(std::move(entry));
  }
  return modules;
}

}  // namespace runtime
