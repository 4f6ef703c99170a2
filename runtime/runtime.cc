#include "runtime/runtime.h"

#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include "platform/base/console_log.h"
#include "platform/base/dispatch_queue.h"
#include "runtime/linking_manager.h"
#include "runtime/promise.h"
#include "runtime/view_registry.h"

namespace runtime {

namespace {

void rejectNow(Reply& reply, const char* code, std::string message) {
  // Through a promise state, so the reply arrives on the main queue later like every other one.
  makePromise(std::move(reply), ReplyThread::Settling).reject(code, std::move(message));
}

// Runs work and hands back the text of whatever it threw; nothing thrown leaves this frame, since
// above it are GLib's C dispatch frames, through which an exception would end the process.
// nlohmann::json's exceptions derive from std::exception and carry their text in what().
template <class Work>
std::optional<std::string> runCatching(Work&& work) noexcept {
  try {
    work();
    return std::nullopt;
  } catch (const std::exception& exception) {
    return std::string(exception.what());
  } catch (...) {
    return std::string(Runtime::kNonStandardExceptionMessage);
  }
}

// The modules every runtime has, whatever the program links.
std::vector<ModuleDescriptor> builtInDescriptors() {
  std::vector<ModuleDescriptor> builtIns;
  builtIns.push_back(describeModule<ViewRegistry>(ViewRegistry::kModuleName));
  builtIns.push_back(describeModule<LinkingManager>(LinkingManager::kModuleName));
  for (auto& descriptor : builtIns) descriptor.origin = "built into the runtime";
  return builtIns;
}

// The deleter of the handle create() returns: the last reference may go away on any thread (an
// event sent from a module queue, a URL delivered from a worker), the instance only on main.
void releaseOnMain(Runtime* live) {
  platform::DispatchQueue::main()->runOrPost([live] { delete live; });
}

}  // namespace

// The progress of one teardown. remaining counts the modules whose invalidate() has not returned
// yet and is decremented on their queues; finished and waiting belong to the main thread.
struct Runtime::Teardown {
  std::atomic<std::size_t> remaining{0};
  bool finished = false;
  std::vector<std::function<void()>> waiting;

  static void finish(const std::shared_ptr<Teardown>& teardown) {
    platform::DispatchQueue::main()->async([teardown] {
      teardown->finished = true;
      auto waiting = std::exchange(teardown->waiting, {});
      for (auto& done : waiting) done();
    });
  }
};

Runtime::Runtime(std::shared_ptr<Transport> transport) : transport_(std::move(transport)) {}

Runtime::~Runtime() {
  // A runtime dropped without invalidate() still tears its modules down; the queued teardowns
  // hold their modules, not this instance.
  invalidate();
}

std::shared_ptr<Runtime> Runtime::create(std::shared_ptr<Transport> transport, HostServices services,
                                         const ModuleRegistry& registry) {
  exitIfRegistrationsConflict(registry);
  std::shared_ptr<Runtime> live(new Runtime(std::move(transport)), &releaseOnMain);
  live->sequence_.check("create");
  const auto shared = std::make_shared<const HostServices>(std::move(services));
  auto descriptors = registry.descriptors();
  for (auto& builtIn : builtInDescriptors()) descriptors.push_back(std::move(builtIn));
  for (auto& descriptor : descriptors) {
    // Every module is made here, on the main thread, before the runtime is shared: a module may
    // touch main-thread objects in its constructor, and creation on a method queue would need a
    // blocking hop from main to each queue.
    auto instance = descriptor.create();
    if (!instance) continue;
    instance->moduleName_ = descriptor.name;
    instance->runtime_ = live;
    instance->services_ = shared;
    instance->assignedQueue_ = instance->methodQueue();
    if (!instance->assignedQueue_) instance->assignedQueue_ = platform::DispatchQueue::serial(descriptor.name);
    const std::string name = descriptor.name;
    live->modules_.emplace(name, Entry{std::move(descriptor), std::move(instance), nullptr});
  }
  for (auto& [name, entry] : live->modules_) {
    if (entry.instance->assignedQueue_ == platform::DispatchQueue::main()) entry.mainQueueBacklog = std::make_shared<int>(1);
    entry.instance->assignedQueue_->async([module = entry.instance, backlog = entry.mainQueueBacklog] {
      if (backlog) --*backlog;
      if (auto thrown = runCatching([&] { module->setUp(); })) {
        platform::consoleLog("Native module " + module->moduleName() + " threw in setUp: " + *thrown);
      }
    });
  }
  if (live->transport_) live->transport_->setDelegate(live.get());
  return live;
}

void Runtime::enqueueJSCall(std::string module, std::string method, Value args, IfUndelivered ifUndelivered) {
  if (!transport_) return;
  if (!isValid()) {
    // A call that outlives its page outlives its runtime too: its sender hears it was not made.
    if (ifUndelivered) platform::DispatchQueue::main()->async(std::move(ifUndelivered));
    return;
  }
  transport_->callFunction(module, method, args, std::move(ifUndelivered));
}

void Runtime::invalidate(std::function<void()> done) {
  sequence_.check("invalidate");
  if (!valid_.exchange(false, std::memory_order_acq_rel)) {
    if (!done) return;
    if (teardown_ && !teardown_->finished) {
      teardown_->waiting.push_back(std::move(done));
    } else {
      platform::DispatchQueue::main()->async(std::move(done));
    }
    return;
  }
  teardown_ = std::make_shared<Teardown>();
  if (done) teardown_->waiting.push_back(std::move(done));
  if (transport_) transport_->setDelegate(nullptr);
  teardown_->remaining.store(modules_.size(), std::memory_order_release);
  if (modules_.empty()) return Teardown::finish(teardown_);
  for (auto& [name, entry] : modules_) {
    // Always queued, never inline, even on the current queue: calls already waiting on the
    // module's queue run before its teardown. The hop keeps the module alive until then.
    if (entry.mainQueueBacklog) ++*entry.mainQueueBacklog;
    entry.instance->assignedQueue_->async([module = entry.instance, teardown = teardown_,
                                           backlog = entry.mainQueueBacklog] {
      if (backlog) --*backlog;
      module->invalidated_ = true;
      if (auto thrown = runCatching([&] { module->invalidate(); })) {
        platform::consoleLog("Native module " + module->moduleName() + " threw in invalidate: " + *thrown);
      }
      if (teardown->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) Teardown::finish(teardown);
    });
  }
}

bool Runtime::invalidateAndWait(std::chrono::milliseconds bound) {
  // Shared with the completion, which may come after the wait gave up.
  auto finished = std::make_shared<bool>(false);
  invalidate([finished] { *finished = true; });
  return platform::DispatchQueue::main()->runUntil([&finished] { return *finished; }, bound);
}

std::shared_ptr<NativeModule> Runtime::moduleForName(std::string_view name) const {
  auto it = modules_.find(name);
  return it == modules_.end() ? nullptr : it->second.instance;
}

const ModuleDescriptor* Runtime::descriptorForName(std::string_view name) const {
  auto it = modules_.find(name);
  return it == modules_.end() ? nullptr : &it->second.descriptor;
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
  sequence_.check("transportDidReceiveCall");
  if (!isValid()) return rejectNow(reply, kInvalidatedCode, "The runtime has been torn down");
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
  auto promise = makePromise(std::move(reply), ReplyThread::Settling);
  std::weak_ptr<NativeModule> weakModule = entry.instance;
  auto run = [weakModule, invoke = method->invoke, methodName = method->name, args = std::move(args),
              promise = std::move(promise)]() mutable {
    // A module gone by now leaves the promise unsettled, which rejects it with E_NOT_SETTLED.
    auto module = weakModule.lock();
    if (!module) return;
    if (module->invalidated_) {
      return promise.reject(kInvalidatedCode, "The module " + module->moduleName() + " has been torn down");
    }
    const Reject guard = promise.reject;
    auto thrown = runCatching(
        [&] { invoke(*module, std::move(args), std::move(promise.resolve), std::move(promise.reject)); });
    if (!thrown) return;
    platform::consoleLog("Native method " + module->moduleName() + "." + methodName + " threw: " + *thrown);
    if (!guard.isSettled()) guard(kNativeExceptionCode, *thrown);
  };
  // This runs on the main thread: a main-queue module with nothing queued runs the call now.
  if (const auto& backlog = entry.mainQueueBacklog) {
    if (*backlog == 0) return run();
    ++*backlog;
    return entry.instance->assignedQueue_->async([backlog, run = std::move(run)]() mutable {
      --*backlog;
      run();
    });
  }
  entry.instance->assignedQueue_->async(std::move(run));
}

std::vector<std::string> registrationProblems(const ModuleRegistry& registry) {
  std::vector<std::string> problems;
  for (const auto& conflict : registry.conflicts()) {
    problems.push_back("Two native modules are registered as " + conflict.name + ": " + conflict.kept + " and " +
                       conflict.refused);
  }
  for (const auto& builtIn : builtInDescriptors()) {
    if (auto registered = registry.descriptor(builtIn.name)) {
      problems.push_back("The native module " + describeRegistration(*registered) + " is registered as " +
                         builtIn.name + ", the name of the built-in module " + describeRegistration(builtIn));
    }
  }
  return problems;
}

void exitIfRegistrationsConflict(const ModuleRegistry& registry) {
  const auto problems = registrationProblems(registry);
  if (problems.empty()) return;
  for (const auto& problem : problems) platform::consoleLog(problem);
  // Not exit(): module queues may already run, and static destructors must not run under them.
  std::_Exit(EXIT_FAILURE);
}

}  // namespace runtime
