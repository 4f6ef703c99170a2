#include "runtime/module_registry.h"

#include <algorithm>

namespace runtime {

const MethodDescriptor* ModuleDescriptor::method(std::string_view methodName) const {
  auto it = std::ranges::find(methods, methodName, &MethodDescriptor::name);
  return it == methods.end() ? nullptr : &*it;
}

ModuleRegistry& ModuleRegistry::shared() {
  // Constructed on first use, so registrars in any translation unit can reach it before main.
  static ModuleRegistry* registry = new ModuleRegistry;
  return *registry;
}

bool ModuleRegistry::add(ModuleDescriptor descriptor) {
  std::lock_guard lock(mutex_);
  if (std::ranges::find(descriptors_, descriptor.name, &ModuleDescriptor::name) != descriptors_.end()) return false;
  descriptors_.push_back(std::move(descriptor));
  return true;
}

std::vector<ModuleDescriptor> ModuleRegistry::descriptors() const {
  std::lock_guard lock(mutex_);
  return descriptors_;
}

std::vector<std::string> ModuleRegistry::moduleNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(descriptors_.size());
  for (const auto& descriptor : descriptors_) names.push_back(descriptor.name);
  return names;
}

std::optional<ModuleDescriptor> ModuleRegistry::descriptor(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = std::ranges::find(descriptors_, name, &ModuleDescriptor::name);
  if (it == descriptors_.end()) return std::nullopt;
  return *it;
}

}  // namespace runtime
