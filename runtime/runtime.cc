#include "runtime/runtime.h"

#include <utility>

#include "platform/base/dispatch_queue.h"
#include "runtime/linking_manager.h"
#include "runtime/promise.h"
#include "runtime/view_registry.h"

namespace runtime {

namespace {

void rejectNow(Reply& reply, const char* code, std::string message) {
  // Through a promise state, so the reply arrives on the main queue later like every other one.
  makePromise(std::move(reply)).reject(code, std::move(message));
}

// Runs work on queue: inline when already there, else later.
void runOn(const std::shared_ptr<platform::DispatchQueue>& queue, std::function<void()> work) {
  if (queue->isCurrent()) {
    work();
  } else {
    queue->async(std::move(work));
  }
}

}  // namespace

Runtime::Runtime(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {}

Runtime::~Runtime() {
  // A runtime dropped without invalidate() still tears its modules down.
  invalidate();
}

std::shared_ptr<Runtime> Runtime::create(std::shared_ptr<Transport> transport, const ModuleRegistry& registry) {
  std::shared_ptr<Runtime> live(new Runtime(std::move(transport)));
  auto descriptors = registry.descriptors();
  // The built-in modules every runtime has, whatever the program links.
  descriptors.push_back(describeModule<ViewRegistry>(ViewRegistry::kModuleName));
  descriptors.push_back(describeModule<LinkingManager>(LinkingManager::kModuleName));
  for (auto& descriptor : descriptors) {
    // Creating every module here on the main thread satisfies both kinds: those that need main-queue
    // setup, and those that may be created on any thread.
    auto instance = descriptor.create();
    if (!instance) continue;
    instance->moduleName_ = descriptor.name;
    instance->runtime_ = live;
    instance->assignedQueue_ = instance->methodQueue();
    if (!instance->assignedQueue_) instance->assignedQueue_ = platform::DispatchQueue::serial(descriptor.name);
    const std::string name = descriptor.name;
    live->modules_.emplace(name, Entry{std::move(descriptor), std::move(instance)});
  }
  for (auto& [name, entry] : live->modules_) {
    entry.instance->assignedQueue_->async([module = entry.instance] { module->setUp(); });
  }
  if (live->transport_) live->transport_->setDelegate(live.get());
  return live;
}

void Runtime::enqueueJSCall(std::string module, std::string method, Value args) {
  std::weak_ptr<Runtime> weakSelf = weak_from_this();
  platform::DispatchQueue::main()->async(
      [weakSelf, module = std::move(module), method = std::move(method), args = std::move(args)] {
        auto self = weakSelf.lock();
        if (!self || !self->isValid() || !self->transport_) return;
        self->transport_->callFunction(module, method, args);
      });
}

void Runtime::invalidate() {
  if (!valid_.exchange(false, std::memory_order_acq_rel)) return;
  if (transport_) transport_->setDelegate(nullptr);
  for (auto& [name, entry] : modules_) {
    // The hop keeps the module alive until its teardown has run on its own queue.
    runOn(entry.instance->assignedQueue_, [module = entry.instance] { module->invalidate(); });
  }
}

std::shared_ptr<NativeModule> Runtime::moduleForName(std::string_view name) const {
  auto it = modules_.find(name);
  return it == modules_.end() ? nullptr : it->second.instance;
}

std::vector<std::string> Runtime::moduleNames() const {
  std::vector<std::string> names;
  for (const auto& [name, entry] : modules_) names.push_back(name);
  return names;
}

std::shared_ptr<ViewRegistry> Runtime::viewRegistry() const {
  return std::static_pointer_cast<ViewRegistry>(moduleForName(ViewRegistry::kModuleName));
}

void Runtime::transportDidReceiveCall(CallMessage call, Reply reply) {
  if (!isValid()) return rejectNow(reply, "E_INVALIDATED", "The runtime has been torn down");
  auto it = modules_.find(call.module);
  if (it == modules_.end()) return rejectNow(reply, "E_UNKNOWN_MODULE", "Unknown module " + call.module);
  const Entry& entry = it->second;
  const MethodDescriptor* method = entry.descriptor.method(call.method);
  if (!method) return rejectNow(reply, "E_UNKNOWN_METHOD", "Unknown method " + call.module + "." + call.method);
  if (!call.args.is_array()) {
    return rejectNow(reply, "E_INVALID_ARGUMENTS", "Arguments of " + call.module + "." + call.method + " are not a list");
  }
  if (call.args.size() > method->argumentCount) {
    return rejectNow(reply, "E_TOO_MANY_ARGUMENTS", "Too many arguments for " + call.module + "." + call.method);
  }
  std::vector<Value> args;
  args.reserve(method->argumentCount);
  for (auto& arg : call.args) args.push_back(std::move(arg));
  args.resize(method->argumentCount);  // a missing trailing argument arrives as null
  auto promise = makePromise(std::move(reply));
  std::weak_ptr<NativeModule> weakModule = entry.instance;
  entry.instance->assignedQueue_->async([weakModule, invoke = method->invoke, args = std::move(args),
                                         promise = std::move(promise)]() mutable {
    // A module gone by now leaves the promise unsettled, which rejects it with E_NOT_SETTLED.
    if (auto module = weakModule.lock()) invoke(*module, std::move(args), std::move(promise.resolve), std::move(promise.reject));
  });
}

}  // namespace runtime
