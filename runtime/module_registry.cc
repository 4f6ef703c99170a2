/*
 * Keeps one list of module descriptors for the whole process, filled by registrars before main.
 * When a second registration uses a name that is already taken, it is refused and recorded as a
 * conflict for the runtime to report later. Every lookup takes the one mutex and returns a copy,
 * so callers never hold a reference into the guarded list.
 */
#include "runtime/module_registry.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace runtime {

// Linear search by name; the returned pointer points into this descriptor's own methods vector, so
// it is null when no method has that name.
const MethodDescriptor* ModuleDescriptor::method(std::string_view methodName) const {
  auto it = std::ranges::find(methods, methodName, &MethodDescriptor::name);
  return it == methods.end() ? nullptr : &*it;
}

ModuleRegistry& ModuleRegistry::shared() {
  // Constructed on first use, so registrars in any translation unit can reach it before main.
  static ModuleRegistry* registry = new ModuleRegistry;
  return *registry;
}

std::string readableTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                        &std::free);
  // If demangling fails (a nonzero status or a null result), the raw name from type_info is
  // returned instead.
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

std::string describeRegistration(const ModuleDescriptor& descriptor) {
  // Uses the C++ type name when there is one, else the module name, for example "TNFoo
  // (foo.cc:12)".
  std::string text = descriptor.typeName.empty() ? descriptor.name : descriptor.typeName;
  if (!descriptor.origin.empty()) text += " (" + descriptor.origin + ")";
  return text;
}

bool ModuleRegistry::add(ModuleDescriptor descriptor) {
  std::lock_guard lock(mutex_);
  auto taken = std::ranges::find(descriptors_, descriptor.name, &ModuleDescriptor::name);
  // The first registration under a name is kept; the later one is dropped even when its class is a
  // different one.
  if (taken != descriptors_.end()) {
    conflicts_.push_back(Conflict{descriptor.name, describeRegistration(*taken), describeRegistration(descriptor)});
    return false;
  }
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

std::vector<ModuleRegistry::Conflict> ModuleRegistry::conflicts() const {
  std::lock_guard lock(mutex_);
  return conflicts_;
}

std::optional<ModuleDescriptor> ModuleRegistry::descriptor(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = std::ranges::find(descriptors_, name, &ModuleDescriptor::name);
  if (it == descriptors_.end()) return std::nullopt;
  return *it;
}

}  // namespace runtime
