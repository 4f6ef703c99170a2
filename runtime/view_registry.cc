/*
 * Keeps the native views the page has mounted in a map keyed by integer tag, and serves the page's
 * create, update, remove and frame calls against it. createView looks the component up as a
 * ViewManager module of the live runtime, asks it for a view, lays the view at a zero frame over
 * the weakly held host and applies props. updateView applies props again; each Mounted entry
 * remembers the last string set per property, so unchanged values are not sent to the view twice.
 * setFrames later places the mounted platform views, and removeView or invalidate take views out
 * of the map and off the host. Each rejection comes before any change to the map.
 */
#include "runtime/view_registry.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/ui/view.h"
#include "runtime/runtime.h"
#include "runtime/view_manager.h"

namespace runtime {

namespace {

// Integer JSON numbers pass unchanged; a float such as 3.0 gives 3, while 3.5, NaN or infinity
// give none, which callers reject or skip.
std::optional<std::int64_t> tagFrom(const Value& tag) {
  if (tag.is_number_integer()) return tag.get<std::int64_t>();
  if (tag.is_number_float()) {
    const double value = tag.get<double>();
    // Page numbers are doubles; accept only those that are exact integers in a safe range.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
      return static_cast<std::int64_t>(value);
    }
  }
  return std::nullopt;
}

// A frame coordinate from the page: a finite number of sane size. Anything else places nothing.
std::optional<double> coordinateFrom(const Value& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  // E.g. 12.5 passes, while 2e7 or infinity returns none and makes setFrames skip the whole entry.
  if (!std::isfinite(number) || std::fabs(number) > 1e7) return std::nullopt;
  return number;
}

// Null when the native view is not a platform view or is null: such views are kept and given
// properties, but are never attached to the host or framed.
platform::View* platformView(const std::shared_ptr<NativeView>& view) {
  return dynamic_cast<platform::View*>(view.get());
}

void leaveHost(const std::shared_ptr<NativeView>& view) {
  if (auto* placed = platformView(view)) placed->removeFromSuperview();
}

}  // namespace

// Binds each page-side method name to the member that serves it.
void ViewRegistry::exportMethods(MethodTable<ViewRegistry>& table) {
  table.add("createView", &ViewRegistry::createView);
  table.add("updateView", &ViewRegistry::updateView);
  table.add("removeView", &ViewRegistry::removeView);
  table.add("setFrames", &ViewRegistry::setFrames);
}

void ViewRegistry::createView(Value tag, Value component, Value props, Resolve resolve, Reject reject) {
  const auto key = tagFrom(tag);
  if (!key) return reject("E_INVALID_TAG", "View tag is not an integer");
  if (!component.is_string()) return reject("E_UNKNOWN_COMPONENT", "Component name is not a string");
  // A tag already in use is refused rather than overwritten, so the view mounted under a tag
  // changes only through removeView first.
  if (views_.contains(*key)) return reject("E_VIEW_EXISTS", "A view with this tag already exists");
  auto live = runtime();
  // A module that exists but is not a ViewManager, or a runtime already gone, ends the same way as
  // an unknown name.
  auto manager = live ? std::dynamic_pointer_cast<ViewManager>(live->moduleForName(component.get<std::string>())) : nullptr;
  if (!manager) return reject("E_UNKNOWN_COMPONENT", "Unknown view component " + component.get<std::string>());
  auto view = manager->view();
  if (!view) return reject("E_VIEW_FAILED", "The view manager made no view");
  // The entry enters the map before properties are applied, so applyProperties records its values
  // in this entry; the reference stays valid because std::map does not move its nodes.
  auto& mounted = views_[*key] = Mounted{std::move(view), std::move(manager), {}};
  // With no host, never set or already released, the view is mounted but not shown; setFrames
  // still sets its frame.
  if (auto host = host_.lock()) {
    if (auto* placed = platformView(mounted.view)) {
      // Out of sight until the page tells where its element lies.
      placed->setFrame({});
      host->addSubview(std::dynamic_pointer_cast<platform::View>(mounted.view));
    }
  }
  applyProperties(mounted, props);
  resolve(nullptr);
}

void ViewRegistry::updateView(Value tag, Value props, Resolve resolve, Reject reject) {
  const auto key = tagFrom(tag);
  if (!key) return reject("E_INVALID_TAG", "View tag is not an integer");
  auto it = views_.find(*key);
  if (it == views_.end()) return reject("E_UNKNOWN_VIEW", "No view with this tag");
  applyProperties(it->second, props);
  resolve(nullptr);
}

void ViewRegistry::removeView(Value tag, Resolve resolve, Reject reject) {
  const auto key = tagFrom(tag);
  if (!key) return reject("E_INVALID_TAG", "View tag is not an integer");
  // extract takes the entry out of the map, so a missing tag changes nothing and a found one is
  // gone before its view leaves the host.
  auto node = views_.extract(*key);
  if (node.empty()) return reject("E_UNKNOWN_VIEW", "No view with this tag");
  leaveHost(node.mapped().view);
  // The view is released here, with the node, unless someone else still holds it.
  resolve(nullptr);
}

std::shared_ptr<NativeView> ViewRegistry::viewForTag(std::int64_t tag) const {
  auto it = views_.find(tag);
  return it == views_.end() ? nullptr : it->second.view;
}

void ViewRegistry::invalidate() { removeAllViews(); }

void ViewRegistry::removeAllViews() {
  // A moved-from std::map is only valid, not known to be empty, so clear() makes sure; detaching
  // then runs over the local copy while the registry is already empty.
  auto views = std::move(views_);
  views_.clear();
  for (auto& [tag, mounted] : views) leaveHost(mounted.view);
}

void ViewRegistry::setFrames(Value frames, Resolve resolve, Reject reject) {
  if (!frames.is_array()) return reject("E_INVALID_FRAMES", "Frames are not an array");
  // Entries that do not name a mounted view or a usable rectangle are skipped: the element may
  // have gone while the message crossed.
  for (const auto& entry : frames) {
    // Each entry is [tag, x, y, width, height]; e.g. [7, 10, 20, -5, 30] places view 7 at (10, 20)
    // with width 0 and height 30, the negative width clamped below.
    if (!entry.is_array() || entry.size() != 5) continue;
    const auto key = tagFrom(entry[0]);
    if (!key) continue;
    auto it = views_.find(*key);
    if (it == views_.end()) continue;
    auto* placed = platformView(it->second.view);
    if (!placed) continue;
    const auto x = coordinateFrom(entry[1]), y = coordinateFrom(entry[2]);
    const auto width = coordinateFrom(entry[3]), height = coordinateFrom(entry[4]);
    if (!x || !y || !width || !height) continue;
    placed->setFrame({*x, *y, std::max(0.0, *width), std::max(0.0, *height)});
  }
  resolve(nullptr);
}

// Only the names the manager declares are read; other keys of props are ignored, and a string
// equal to the last one set is skipped.
void ViewRegistry::applyProperties(Mounted& mounted, const Value& props) {
  // A props value that is not a dictionary carries no properties.
  if (!props.is_object()) return;
  for (const auto& name : mounted.manager->propertyNames()) {
    auto it = props.find(name);
    if (it == props.end()) continue;
    if (it->is_string()) {
      const auto& value = it->get_ref<const std::string&>();
      auto previous = mounted.properties.find(name);
      if (previous != mounted.properties.end() && previous->second == value) continue;
      mounted.properties[name] = value;
      mounted.view->setProperty(name, value);
    } else if (it->is_null()) {
      // Null clears a property: resetProperty runs only if a value had been recorded, so null for
      // a never-set property does nothing.
      if (mounted.properties.erase(name) > 0) mounted.view->resetProperty(name);
    }
    // Any other type is not a value of a string property; it changes nothing.
  }
}

// Collects the modules of runtime that are ViewManagers, in the order moduleNames yields them;
// other modules are skipped.
Value describeViewComponents(const Runtime& runtime) {
  Value components = Value::array();
  for (const auto& name : runtime.moduleNames()) {
    auto manager = std::dynamic_pointer_cast<ViewManager>(runtime.moduleForName(name));
    if (!manager) continue;
    components.push_back(Value{{"name", manager->componentName()}, {"properties", manager->propertyNames()}});
  }
  return components;
}

}  // namespace runtime
