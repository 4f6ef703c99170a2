#include "runtime/app_delegate_base.h"

#include "runtime/module_registry.h"

namespace runtime {

std::vector<std::string> RegistryDependencyProvider::moduleNames() const {
  return ModuleRegistry::shared().moduleNames();
}

std::optional<platform::URL> AppDelegateBase::sourceURLForRuntime(Runtime&) const { return bundleURL(); }

}  // namespace runtime
