#include "runtime/view_registry.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "runtime/runtime.h"
#include "runtime/view_manager.h"

namespace runtime {

namespace {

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

}  // namespace

void ViewRegistry::exportMethods(MethodTable<ViewRegistry>& table) {
  table.add("createView", &ViewRegistry::createView);
  table.add("updateView", &ViewRegistry::updateView);
  table.add("removeView", &ViewRegistry::removeView);
}

void ViewRegistry::createView(Value tag, Value component, Value props, Resolve resolve, Reject reject) {
  const auto key = tagFrom(tag);
  if (!key) return reject("E_INVALID_TAG", "View tag is not an integer");
  if (!component.is_string()) return reject("E_UNKNOWN_COMPONENT", "Component name is not a string");
  if (views_.contains(*key)) return reject("E_VIEW_EXISTS", "A view with this tag already exists");
  auto live = runtime();
  auto manager = live ? std::dynamic_pointer_cast<ViewManager>(live->moduleForName(component.get<std::string>())) : nullptr;
  if (!manager) return reject("E_UNKNOWN_COMPONENT", "Unknown view component " + component.get<std::string>());
  auto view = manager->view();
  if (!view) return reject("E_VIEW_FAILED", "The view manager made no view");
  auto& mounted = views_[*key] = Mounted{std::move(view), std::move(manager), {}};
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
  auto node = views_.extract(*key);
  if (node.empty()) return reject("E_UNKNOWN_VIEW", "No view with this tag");
  // The view is released here, with the node, unless someone else still holds it.
  resolve(nullptr);
}

std::shared_ptr<NativeView> ViewRegistry::viewForTag(std::int64_t tag) const {
  auto it = views_.find(tag);
  return it == views_.end() ? nullptr : it->second.view;
}

void ViewRegistry::invalidate() { removeAllViews(); }

void ViewRegistry::removeAllViews() { views_.clear(); }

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
      if (mounted.properties.erase(name) > 0) mounted.view->resetProperty(name);
    }
    // Any other type is not a value of a string property; it changes nothing.
  }
}

}  // namespace runtime
