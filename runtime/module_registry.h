#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "runtime/native_module.h"
#include "runtime/promise.h"
#include "runtime/value.h"

namespace runtime {

// One exported method: its name, the number of arguments it declares, and how to call it.
struct MethodDescriptor {
  using Invoke = std::function<void(NativeModule&, std::vector<Value>, Resolve, Reject)>;
  std::string name;
  std::size_t argumentCount = 0;
  Invoke invoke;
};

// What the runtime knows of a module class before any instance exists.
struct ModuleDescriptor {
  std::string name;
  // The module class as written in C++, and where it registered ("file:line"; empty when it was
  // not registered by a registrar): what a message about a clash of names shows.
  std::string typeName;
  std::string origin;
  std::function<std::shared_ptr<NativeModule>()> create;
  std::vector<MethodDescriptor> methods;

  const MethodDescriptor* method(std::string_view methodName) const;
};

// Collects a module class's exported methods. Each method takes its declared arguments as
// runtime::Value (by value or const reference), then a Resolve and a Reject.
template <class T>
class MethodTable {
 public:
  explicit MethodTable(std::vector<MethodDescriptor>& methods) : methods_(methods) {}

  template <class C, class... Args>
    requires std::is_base_of_v<C, T>
  void add(std::string name, void (C::*method)(Args...)) {
    constexpr std::size_t total = sizeof...(Args);
    static_assert(total >= 2, "an exported method ends with Resolve and Reject");
    using ArgTuple = std::tuple<std::decay_t<Args>...>;
    static_assert(std::is_same_v<std::tuple_element_t<total - 2, ArgTuple>, Resolve> &&
                      std::is_same_v<std::tuple_element_t<total - 1, ArgTuple>, Reject>,
                  "an exported method ends with Resolve and Reject");
    methods_.push_back(MethodDescriptor{
        std::move(name), total - 2,
        [method](NativeModule& module, std::vector<Value> args, Resolve resolve, Reject reject) {
          invokeWith(static_cast<T&>(module), method, args, std::move(resolve), std::move(reject),
                     std::make_index_sequence<total - 2>{});
        }});
  }

 private:
  template <class C, class M, std::size_t... I>
  static void invokeWith(C& self, M method, std::vector<Value>& args, Resolve resolve, Reject reject,
                         std::index_sequence<I...>) {
    (self.*method)(std::move(args[I])..., std::move(resolve), std::move(reject));
  }

  std::vector<MethodDescriptor>& methods_;
};

// "TypeName (file:line)", or the type name alone when the origin is unknown.
std::string describeRegistration(const ModuleDescriptor& descriptor);

// Every module class linked into the program, filled before main() by the registrars below.
// Threads: any; one mutex guards the list and the clashes.
class ModuleRegistry {
 public:
  // Two registrations under one name: the one kept and the one refused.
  struct Conflict {
    std::string name;
    std::string kept;     // describeRegistration of the first
    std::string refused;  // describeRegistration of the later one
  };

  static ModuleRegistry& shared();

  // A later registration under a name already taken replaces nothing, returns false and is
  // recorded as a conflict: registration runs before main(), where nothing can report it, so the
  // runtime's start-up check does (see checkRegistrations in runtime.h).
  bool add(ModuleDescriptor descriptor);
  std::vector<ModuleDescriptor> descriptors() const;
  std::vector<std::string> moduleNames() const;
  std::optional<ModuleDescriptor> descriptor(std::string_view name) const;
  std::vector<Conflict> conflicts() const;

 private:
  mutable std::mutex mutex_;  // guards descriptors_ and conflicts_
  std::vector<ModuleDescriptor> descriptors_;
  std::vector<Conflict> conflicts_;
};

// The readable name of a C++ type ("runtime::ViewRegistry").
std::string readableTypeName(const std::type_info& type);

// Builds the descriptor of module class T under a name.
template <class T>
ModuleDescriptor describeModule(std::string name) {
  static_assert(std::is_base_of_v<NativeModule, T>, "a native module derives from runtime::NativeModule");
  ModuleDescriptor descriptor;
  descriptor.name = std::move(name);
  descriptor.typeName = readableTypeName(typeid(T));
  descriptor.create = [] { return std::static_pointer_cast<NativeModule>(std::make_shared<T>()); };
  MethodTable<T> table(descriptor.methods);
  T::template exportBaseMethods<T>(table);
  T::exportMethods(table);
  return descriptor;
}

// A static object in a module's own source file that registers the module at program load.
template <class T>
class ModuleRegistrar {
 public:
  // where is the registrar's own definition, in the module's source file.
  explicit ModuleRegistrar(const char* name, std::source_location where = std::source_location::current()) {
    ModuleDescriptor descriptor = describeModule<T>(name);
    descriptor.origin = std::string(where.file_name()) + ":" + std::to_string(where.line());
    ModuleRegistry::shared().add(std::move(descriptor));
  }
};

}  // namespace runtime

#define TN_REGISTRAR_CONCAT_INNER(a, b) a##b
#define TN_REGISTRAR_CONCAT(a, b) TN_REGISTRAR_CONCAT_INNER(a, b)

// Registers module class Class under its own name. Use the class name as written in its own
// namespace; the registrar only survives linking when the source is linked as an object library
// (see tn_add_native_modules in runtime/CMakeLists.txt).
#define TN_EXPORT_MODULE(Class) TN_EXPORT_MODULE_AS(Class, #Class)

// Registers module class Class under another module name (a view manager under its component name).
#define TN_EXPORT_MODULE_AS(Class, Name)                                                               \
  [[maybe_unused]] static const ::runtime::ModuleRegistrar<Class> TN_REGISTRAR_CONCAT(tnModuleRegistrar_, \
                                                                                     __LINE__)(Name)
