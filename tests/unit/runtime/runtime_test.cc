/*
 * Tests for the runtime. They cover how modules are registered, both in the shared registry filled
 * at program load and in private ModuleRegistry instances. They cover how page calls reach native
 * methods on each module's queue, how arguments are checked and calls rejected, and what happens
 * when a method, setUp or invalidate throws. They also cover the teardown order and the order in
 * which enqueueJSCall hands calls to the transport on the main queue. Most tests use the fixture's
 * transport_, services_, registry_ and its call, resolved, rejected and start helpers. The probe
 * modules record where and in what order their code ran, mostly in static atomics that each test
 * resets before starting, because statics outlive every runtime.
 */
#include "runtime/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "runtime/linking_manager.h"
#include "runtime/view_registry.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace runtime {
namespace {

using testing::GatedTeardownProbe;
using testing::RuntimeFixture;

// Registered through the program-load path, like a product module.
class TNRegisteredProbe : public NativeModule {
 public:
  // ping takes no argument besides Resolve and Reject, so its descriptor's argumentCount is 0, as
  // ModuleRegistryTest expects.
  static void exportMethods(MethodTable<TNRegisteredProbe>& table) { table.add("ping", &TNRegisteredProbe::ping); }
  void ping(Resolve resolve, Reject) { resolve("pong"); }
};
// Registers the module in the shared registry at program load. The descriptor's origin then names
// this file, which ModuleRegistryTest checks, so moving this line to another file breaks that
// expectation.
TN_EXPORT_MODULE(TNRegisteredProbe);

// Records the thread and queue each call ran on.
class ThreadProbe : public NativeModule {
 public:
  static void exportMethods(MethodTable<ThreadProbe>& table) { table.add("where", &ThreadProbe::where); }
  void where(Resolve resolve, Reject) {
    // Resolves with three things: whether the main queue is current, whether this module's
    // assigned queue is current, and that queue's label. MethodsRunOnTheModulesQueue reads all
    // three to tell where each subclass ran.
    resolve(Value{{"main", platform::DispatchQueue::main()->isCurrent()},
                  {"ownQueue", assignedMethodQueue()->isCurrent()},
                  {"label", assignedMethodQueue()->label()}});
  }
};

// Asks for the main queue. It records whether it was constructed on main in a static atomic, so a
// test can read the result without holding the instance.
class MainProbe : public ThreadProbe {
 public:
  MainProbe() { createdOnMain = platform::DispatchQueue::main()->isCurrent(); }
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  // Each subclass exports where again through its own MethodTable type, because a table is typed
  // by the module class it dispatches to.
  static void exportMethods(MethodTable<MainProbe>& table) { table.add("where", &MainProbe::where); }
  static inline std::atomic<bool> createdOnMain{false};
};

// Supplies its own serial queue. The test expects the assigned queue to carry exactly this queue's
// label.
class NamedQueueProbe : public ThreadProbe {
 public:
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return queue_; }
  static void exportMethods(MethodTable<NamedQueueProbe>& table) { table.add("where", &NamedQueueProbe::where); }

 private:
  // Each instance makes its queue when it is constructed, so methodQueue returns the same queue on
  // every call.
  std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::serial("io.tallynest.test.named");
};

// Echoes its arguments, so tests see what reached the method.
class EchoModule : public NativeModule {
 public:
  // two has two argument slots, a by value and b by const reference, so its argumentCount is 2.
  // none has zero slots, which is why even one explicit null is too many for it.
  static void exportMethods(MethodTable<EchoModule>& table) {
    table.add("two", &EchoModule::two);
    table.add("none", &EchoModule::none);
  }
  // Resolves with both arguments as an array, so a test can see which slots the runtime filled
  // with null.
  void two(Value a, const Value& b, Resolve resolve, Reject) { resolve(Value::array({a, b})); }
  void none(Resolve resolve, Reject) { resolve(nullptr); }
};

// Exports no methods. It only counts lifecycle hooks, in static atomics that each test sets to
// zero before start.
class TeardownProbe : public NativeModule {
 public:
  static void exportMethods(MethodTable<TeardownProbe>&) {}
  void setUp() override { ++setUps; }
  void invalidate() override { ++invalidations; }
  static inline std::atomic<int> setUps{0};
  static inline std::atomic<int> invalidations{0};
};

// Reads the process-wide registry filled by TN_EXPORT_MODULE. Looking up "pong" shows that an
// unknown method name gives null rather than a throw.
TEST(ModuleRegistryTest, ModuleRegisteredAtLoadIsListedWithItsMethods) {
  auto descriptor = ModuleRegistry::shared().descriptor("TNRegisteredProbe");
  ASSERT_TRUE(descriptor);
  ASSERT_NE(descriptor->method("ping"), nullptr);
  EXPECT_EQ(descriptor->method("ping")->argumentCount, 0u);
  EXPECT_EQ(descriptor->method("pong"), nullptr);
  EXPECT_THAT(ModuleRegistry::shared().moduleNames(), ::testing::Contains("TNRegisteredProbe"));
  // A registration says where it came from, so a clash can name both sides.
  EXPECT_THAT(descriptor->typeName, ::testing::EndsWith("TNRegisteredProbe"));
  EXPECT_THAT(descriptor->origin, ::testing::HasSubstr("runtime_test.cc:"));
}

// In a private registry the first add wins. The second add returns false, leaves the first
// descriptor in place (with two's count of 2), and is recorded exactly once in conflicts.
TEST(ModuleRegistryTest, SecondRegistrationUnderSameNameIsRefused) {
  ModuleRegistry registry;
  EXPECT_TRUE(registry.add(describeModule<EchoModule>("Echo")));
  EXPECT_FALSE(registry.add(describeModule<TeardownProbe>("Echo")));
  auto descriptor = registry.descriptor("Echo");
  ASSERT_TRUE(descriptor);
  EXPECT_NE(descriptor->method("two"), nullptr);
  EXPECT_EQ(descriptor->method("two")->argumentCount, 2u);
  ASSERT_EQ(registry.conflicts().size(), 1u);
  EXPECT_EQ(registry.conflicts()[0].name, "Echo");
}

// Both the shared registry and an empty one must report no problems. Each case then builds a fresh
// registry. When builtInType is set, only TeardownProbe is added, under a built-in module's name,
// so the clash is with the built-in. The single problem must name the module name and both types.
TEST(RegistrationCheckTest, ClashesNameBothRegistrations) {
  EXPECT_THAT(registrationProblems(ModuleRegistry::shared()), ::testing::IsEmpty());
  EXPECT_THAT(registrationProblems(ModuleRegistry()), ::testing::IsEmpty());

  struct Case {
    const char* name;
    const char* builtInType;  // null: the clash is between two registered modules
  };
  const Case cases[] = {
      {"Echo", nullptr},
      {ViewRegistry::kModuleName, "runtime::ViewRegistry"},
      {LinkingManager::kModuleName, "runtime::LinkingManager"},
  };
  for (const auto& c : cases) {
    ModuleRegistry registry;
    // Only the case between two registered modules adds EchoModule first. TeardownProbe is always
    // the second registration.
    if (!c.builtInType) registry.add(describeModule<EchoModule>(c.name));
    registry.add(describeModule<TeardownProbe>(c.name));
    const auto problems = registrationProblems(registry);
    ASSERT_EQ(problems.size(), 1u) << c.name;
    EXPECT_THAT(problems[0], ::testing::HasSubstr(c.name));
    EXPECT_THAT(problems[0], ::testing::HasSubstr("TeardownProbe"));
    EXPECT_THAT(problems[0], ::testing::HasSubstr(c.builtInType ? c.builtInType : "EchoModule"));
  }
}

// The threadsafe style runs the death test's child by re-executing the test binary.
// Runtime::create over a clashing registry must exit with EXIT_FAILURE and print a message naming
// the module and both types. exitIfRegistrationsConflict runs the same check on its own.
TEST(RegistrationCheckDeathTest, RuntimeRefusesToStartOverAClash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ModuleRegistry registry;
  registry.add(describeModule<EchoModule>("Echo"));
  registry.add(describeModule<TeardownProbe>("Echo"));
  EXPECT_EXIT(Runtime::create(std::make_shared<ScriptedTransport>(), tn::testing::scriptedServices(), registry), ::testing::ExitedWithCode(EXIT_FAILURE),
              "registered as Echo: .*EchoModule.* and .*TeardownProbe");
  EXPECT_EXIT(exitIfRegistrationsConflict(registry), ::testing::ExitedWithCode(EXIT_FAILURE), "EchoModule");
}

// With no registry argument, the runtime still reaches a module from the shared registry, both by
// call and by moduleForName.
TEST_F(RuntimeFixture, SharedRegistryModuleAnswersThroughRuntime) {
  live_ = Runtime::create(transport_, services_);
  EXPECT_EQ(resolved(call("TNRegisteredProbe", "ping")), "pong");
  EXPECT_NE(live_->moduleForName("TNRegisteredProbe"), nullptr);
}

// The built-ins exist even though the fixture's registry never added them. An unknown name gives
// nullptr.
TEST_F(RuntimeFixture, BuiltInModulesAreAlwaysPresent) {
  start();
  EXPECT_NE(live_->moduleForName(ViewRegistry::kModuleName), nullptr);
  EXPECT_NE(live_->moduleForName(LinkingManager::kModuleName), nullptr);
  EXPECT_NE(live_->viewRegistry(), nullptr);
  EXPECT_EQ(live_->moduleForName("Nope"), nullptr);
}

// createdOnMain is reset before start because the static keeps its value from earlier tests. It is
// true afterwards only if start constructed MainProbe on the main queue.
TEST_F(RuntimeFixture, MethodsRunOnTheModulesQueue) {
  registerModule<MainProbe>("MainProbe");
  registerModule<NamedQueueProbe>("NamedQueueProbe");
  registerModule<ThreadProbe>("ThreadProbe");
  MainProbe::createdOnMain = false;
  start();
  EXPECT_TRUE(MainProbe::createdOnMain);

  auto onMain = resolved(call("MainProbe", "where"));
  EXPECT_EQ(onMain["main"], true);
  EXPECT_EQ(onMain["ownQueue"], true);

  auto named = resolved(call("NamedQueueProbe", "where"));
  EXPECT_EQ(named["main"], false);
  EXPECT_EQ(named["ownQueue"], true);
  EXPECT_EQ(named["label"], "io.tallynest.test.named");

  // A module that names no queue gets a serial queue labelled after it.
  auto given = resolved(call("ThreadProbe", "where"));
  EXPECT_EQ(given["main"], false);
  EXPECT_EQ(given["ownQueue"], true);
  // The label given to the queue is the module's registered name.
  EXPECT_EQ(given["label"], "ThreadProbe");
}

// Cases traced: [1,"b"] arrives unchanged. [{k:true}] gets a null second slot. [] gets two nulls.
// An explicit null in ["x",null] is kept as null.
TEST_F(RuntimeFixture, ArgumentsArriveAsSentWithMissingTrailingOnesNull) {
  registerModule<EchoModule>("Echo");
  start();
  struct Case {
    Value args;
    Value expected;
  };
  const Case cases[] = {
      {Value::array({1, "b"}), Value::array({1, "b"})},
      {Value::array({Value{{"k", true}}}), Value::array({Value{{"k", true}}, nullptr})},
      {Value::array(), Value::array({nullptr, nullptr})},
      {Value::array({"x", nullptr}), Value::array({"x", nullptr})},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved(call("Echo", "two", c.args)), c.expected) << c.args.dump();
}

// Besides its code, every rejection must have a non-empty message that does not end in a period,
// and no error object. An object, a bare string or null in place of the argument array is invalid
// rather than too many. [null] for none counts as one argument, because only missing trailing
// arguments are filled.
TEST_F(RuntimeFixture, CallsTheRuntimeCannotServeAreRejected) {
  registerModule<EchoModule>("Echo");
  start();
  struct Case {
    const char* module;
    const char* method;
    Value args;
    const char* code;
  };
  const Case cases[] = {
      {"Missing", "two", Value::array(), "E_UNKNOWN_MODULE"},
      {"Echo", "three", Value::array(), "E_UNKNOWN_METHOD"},
      {"Echo", "two", Value::array({1, 2, 3}), "E_TOO_MANY_ARGUMENTS"},
      {"Echo", "none", Value::array({nullptr}), "E_TOO_MANY_ARGUMENTS"},
      {"Echo", "two", Value{{"a", 1}}, "E_INVALID_ARGUMENTS"},
      {"Echo", "two", Value("1"), "E_INVALID_ARGUMENTS"},
      {"Echo", "two", Value(nullptr), "E_INVALID_ARGUMENTS"},
  };
  for (const auto& c : cases) {
    auto rejection = rejected(call(c.module, c.method, c.args));
    EXPECT_EQ(rejection.code, c.code) << c.module << "." << c.method << " " << c.args.dump();
    EXPECT_FALSE(rejection.message.empty());
    EXPECT_NE(rejection.message.back(), '.');
    EXPECT_FALSE(rejection.error);
  }
}

// setUp may run after start returns, hence the wait for it. The second invalidate must not call
// the module's invalidate again. After teardown the transport has lost its delegate, and a call is
// still answered, with E_NO_RUNTIME.
TEST_F(RuntimeFixture, SetUpOnStartAndInvalidateOnTeardown) {
  registerModule<TeardownProbe>("TeardownProbe");
  TeardownProbe::setUps = 0;
  TeardownProbe::invalidations = 0;
  start();
  EXPECT_TRUE(tn::testing::runMainUntil([] { return TeardownProbe::setUps == 1; }));
  live_->invalidate();
  EXPECT_TRUE(tn::testing::runMainUntil([] { return TeardownProbe::invalidations == 1; }));
  live_->invalidate();
  // Runs the main queue for a while so that a second invalidation, if one were queued, would have
  // run before the count is checked.
  tn::testing::runMainFor(std::chrono::milliseconds(20));
  EXPECT_EQ(TeardownProbe::invalidations, 1);
  EXPECT_FALSE(transport_->hasDelegate());
  // A call reaching a transport whose runtime left is still answered.
  EXPECT_EQ(rejected(call("TeardownProbe", "x")).code, "E_NO_RUNTIME");
}

// Throws from its methods and settles in every order around the throw.
class ThrowingProbe : public NativeModule {
 public:
  // Each method exercises one way of throwing. ok proves afterwards that the module's queue still
  // serves calls.
  static void exportMethods(MethodTable<ThrowingProbe>& table) {
    table.add("wrongType", &ThrowingProbe::wrongType);
    table.add("standard", &ThrowingProbe::standard);
    table.add("nonStandard", &ThrowingProbe::nonStandard);
    table.add("resolveThenThrow", &ThrowingProbe::resolveThenThrow);
    table.add("ok", &ThrowingProbe::ok);
  }
  // What a module does when it trusts a page argument's type.
  void wrongType(Value count, Resolve resolve, Reject) { resolve(count.get<int>() + 1); }
  // Throws a standard exception, whose text must appear in the rejection.
  void standard(Resolve, Reject) { throw std::runtime_error("The probe broke"); }
  // Throws a non-standard value, which has no text, so the rejection carries
  // Runtime::kNonStandardExceptionMessage instead.
  void nonStandard(Resolve, Reject) { throw 42; }
  // Settles first and then throws. SettlementBeforeAThrowStands expects the resolve to stand and
  // the throw to leave the ignored-settlement count alone.
  void resolveThenThrow(Resolve resolve, Reject) {
    resolve("first");
    throw std::runtime_error("After settling");
  }
  void ok(Resolve resolve, Reject) { resolve("ok"); }
};

// Exports only standard and ok, and runs them on the main queue, so a throw is also caught there
// and main goes on serving.
class MainThrowingProbe : public ThrowingProbe {
 public:
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  static void exportMethods(MethodTable<MainThrowingProbe>& table) {
    table.add("standard", &MainThrowingProbe::standard);
    table.add("ok", &MainThrowingProbe::ok);
  }
};

// Every throw rejects with kNativeExceptionCode and a message containing its text. wrongType
// receives a string where get<int> needs a number, so Value's type error text, "type must be
// number, but is string", becomes the message.
TEST_F(RuntimeFixture, MethodThatThrowsRejectsWithTheExceptionsText) {
  registerModule<ThrowingProbe>("Throwing");
  registerModule<MainThrowingProbe>("MainThrowing");
  start();
  struct Case {
    const char* module;
    const char* method;
    Value args;
    const char* message;  // a part of the rejection's message
  };
  const Case cases[] = {
      {"Throwing", "wrongType", Value::array({"seven"}), "type must be number, but is string"},
      {"Throwing", "standard", Value::array(), "The probe broke"},
      {"Throwing", "nonStandard", Value::array(), Runtime::kNonStandardExceptionMessage},
      {"MainThrowing", "standard", Value::array(), "The probe broke"},
  };
  for (const auto& c : cases) {
    auto rejection = rejected(call(c.module, c.method, c.args));
    EXPECT_EQ(rejection.code, kNativeExceptionCode) << c.module << "." << c.method;
    EXPECT_THAT(rejection.message, ::testing::HasSubstr(c.message)) << c.module << "." << c.method;
  }
  // The queues carry on after a throw.
  EXPECT_EQ(resolved(call("Throwing", "ok")), "ok");
  EXPECT_EQ(resolved(call("MainThrowing", "ok")), "ok");
}

// The ignored-settlement count is read before the call and compared after it. An unchanged count
// shows that the throw after resolving made no second settlement attempt that had to be ignored.
TEST_F(RuntimeFixture, SettlementBeforeAThrowStands) {
  registerModule<ThrowingProbe>("Throwing");
  start();
  const auto ignoredBefore = PromiseState::ignoredSettlementCount();
  EXPECT_EQ(resolved(call("Throwing", "resolveThenThrow")), "first");
  EXPECT_EQ(PromiseState::ignoredSettlementCount(), ignoredBefore);
}

// setUp throws a standard exception. invalidate throws out of Value::parse on malformed text,
// which the log test finds as "parse error".
class ThrowingLifecycleProbe : public NativeModule {
 public:
  static void exportMethods(MethodTable<ThrowingLifecycleProbe>& table) {
    table.add("ok", &ThrowingLifecycleProbe::ok);
  }
  // Runs when the runtime starts. The test expects the module to keep answering calls afterwards.
  void setUp() override { throw std::runtime_error("setUp broke"); }
  void invalidate() override { parsed = Value::parse("{ not json"); }
  Value parsed;
  void ok(Resolve resolve, Reject) { resolve("ok"); }
};

class MainThrowingLifecycleProbe : public ThrowingLifecycleProbe {
 public:
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  static void exportMethods(MethodTable<MainThrowingLifecycleProbe>& table) {
    table.add("ok", &MainThrowingLifecycleProbe::ok);
  }
};

// stderr is captured before start so that setUp's message is in the log. The ok calls show that a
// module whose setUp threw still serves. TeardownProbe's single invalidation shows that a throwing
// invalidate did not stop the other modules' teardown. Log lines name the module's registered name
// and the hook.
TEST_F(RuntimeFixture, SetUpAndInvalidateThatThrowAreLoggedAndTheRuntimeGoesOn) {
  registerModule<ThrowingLifecycleProbe>("Lifecycle");
  registerModule<MainThrowingLifecycleProbe>("MainLifecycle");
  registerModule<TeardownProbe>("TeardownProbe");
  TeardownProbe::invalidations = 0;
  ::testing::internal::CaptureStderr();
  start();
  EXPECT_EQ(resolved(call("Lifecycle", "ok")), "ok");
  EXPECT_EQ(resolved(call("MainLifecycle", "ok")), "ok");
  bool done = false;
  live_->invalidate([&] { done = true; });
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return done; }));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(TeardownProbe::invalidations, 1);
  EXPECT_THAT(log, ::testing::HasSubstr("Lifecycle threw in setUp: setUp broke"));
  EXPECT_THAT(log, ::testing::HasSubstr("MainLifecycle threw in invalidate: "));
  EXPECT_THAT(log, ::testing::HasSubstr("parse error"));
}

// Logs its calls and its teardown in the order they ran; mutex guards the log.
struct OrderLog {
  std::mutex mutex;
  std::vector<std::string> entries;
  // Every access takes the mutex, because module methods on their own queues and teardown on main
  // append concurrently.
  void add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
  void clear() {
    std::lock_guard lock(mutex);
    entries.clear();
  }
  // Returns a copy made under the lock, so the caller can iterate without holding the mutex.
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mutex);
    return entries;
  }
};

// The static log is shared with MainOrderProbe. Each entry starts with the module's registered
// name, so each loop iteration of the test can keep only its own entries.
class SerialOrderProbe : public NativeModule {
 public:
  static inline OrderLog log;
  static void exportMethods(MethodTable<SerialOrderProbe>& table) { table.add("record", &SerialOrderProbe::record); }
  void record(Value tag, Resolve resolve, Reject) {
    log.add(moduleName() + " " + tag.get<std::string>());
    resolve(tag);
  }
  // Logs teardown in the same log, so its place relative to the recorded calls can be checked.
  void invalidate() override { log.add(moduleName() + " invalidate"); }
};

class MainOrderProbe : public SerialOrderProbe {
 public:
  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  static void exportMethods(MethodTable<MainOrderProbe>& table) { table.add("record", &MainOrderProbe::record); }
};

// Each iteration creates its own runtime over the fixture's transport and registry, leaving live_
// unused. The call queued before invalidate runs and resolves. The call made after invalidate is
// rejected and never records. Both modules tear down in each runtime, so entries are filtered by
// name prefix.
TEST_F(RuntimeFixture, TeardownRunsAfterQueuedCallsAndLaterCallsAreRejected) {
  registerModule<SerialOrderProbe>("Serial");
  registerModule<MainOrderProbe>("Main");
  for (const char* module : {"Serial", "Main"}) {
    SCOPED_TRACE(module);
    const std::string name = module;
    SerialOrderProbe::log.clear();
    auto live = Runtime::create(transport_, services_, registry_);
    const auto queued = call(name, "record", Value::array({"queued"}));
    bool done = false;
    live->invalidate([&] { done = true; });
    const auto late = call(name, "record", Value::array({"late"}));
    ASSERT_TRUE(tn::testing::runMainUntil([&] { return done; }));
    EXPECT_EQ(resolved(queued), "queued");
    EXPECT_FALSE(rejected(late).code.empty());
    // The completion comes after the module's teardown, which comes after the queued call; the
    // late call never ran.
    const std::vector<std::string> expected{name + " queued", name + " invalidate"};
    std::vector<std::string> own;
    // Drops the other module's entries, such as its invalidate in this runtime, before the
    // comparison.
    for (const auto& entry : SerialOrderProbe::log.snapshot()) {
      if (entry.starts_with(name + " ")) own.push_back(entry);
    }
    EXPECT_EQ(own, expected);
  }
}

// GatedTeardownProbe comes from the fixture. Its teardown blocks until openGate, and reset clears
// the gate and its returned flag between tests. While the gate is closed, TeardownProbe has
// already torn down, yet neither completion has run. The first completion checks that the gated
// teardown had returned and that it ran on main.
TEST_F(RuntimeFixture, InvalidateCompletesOnMainOnceEveryModuleHasTornDown) {
  registerModule<GatedTeardownProbe>("Gated");
  registerModule<TeardownProbe>("TeardownProbe");
  TeardownProbe::invalidations = 0;
  GatedTeardownProbe::reset();
  start();
  int firstDone = 0;
  bool doneOnMain = true;
  live_->invalidate([&] {
    ++firstDone;
    doneOnMain = doneOnMain && platform::DispatchQueue::main()->isCurrent();
    EXPECT_TRUE(GatedTeardownProbe::returned);
  });
  // Asked again while the first teardown runs: answered when it ends, not started twice.
  int secondDone = 0;
  live_->invalidate([&] { ++secondDone; });
  EXPECT_TRUE(tn::testing::runMainUntil([] { return TeardownProbe::invalidations == 1; }));
  // Waits on the main queue long enough that a completion firing early would show up in the counts
  // below.
  tn::testing::runMainFor(std::chrono::milliseconds(20));
  EXPECT_EQ(firstDone, 0);
  EXPECT_EQ(secondDone, 0);

  GatedTeardownProbe::openGate();
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return firstDone == 1 && secondDone == 1; }));
  EXPECT_TRUE(doneOnMain);
  // Asked after the teardown ended: answered later on the main queue, never inline.
  int thirdDone = 0;
  // Asked after teardown has ended, the completion is queued on main rather than called inline, so
  // thirdDone is still 0 on the next line.
  live_->invalidate([&] { ++thirdDone; });
  EXPECT_EQ(thirdDone, 0);
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return thirdDone == 1; }));
  tn::testing::runMainFor(std::chrono::milliseconds(20));
  EXPECT_EQ(firstDone, 1);
  EXPECT_EQ(TeardownProbe::invalidations, 1);
}

// A transport that records on which thread it was released; its runtime is its only owner.
class ReleaseRecordingTransport : public Transport {
 public:
  // Shared through a shared_ptr so the test can read it after the transport is destroyed. The
  // fields are atomic because the destructor and the test may run on different threads.
  struct Record {
    std::atomic<bool> released{false};
    std::atomic<bool> releasedOnMain{false};
  };
  explicit ReleaseRecordingTransport(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  // Stores releasedOnMain before released. A reader that waits for released to become true then
  // sees the thread flag already set.
  ~ReleaseRecordingTransport() override {
    record_->releasedOnMain = platform::DispatchQueue::main()->isCurrent();
    record_->released = true;
  }
  void setDelegate(TransportDelegate*) override {}
  void callFunction(const std::string&, const std::string&, const Value&, IfUndelivered) override {}

 private:
  std::shared_ptr<Record> record_;
};

// The runtime is the transport's only owner, and the only runtime reference is moved into a job on
// a serial queue and dropped there. The transport's destructor must still run on main, which needs
// the main queue running, hence runMainUntil.
TEST_F(RuntimeFixture, LastReferenceDroppedOnAnotherThreadReleasesOnMain) {
  registerModule<TeardownProbe>("TeardownProbe");
  auto record = std::make_shared<ReleaseRecordingTransport::Record>();
  auto live = Runtime::create(std::make_shared<ReleaseRecordingTransport>(record), services_, registry_);
  auto queue = platform::DispatchQueue::serial("io.tallynest.test.drop");
  std::atomic<bool> dropped{false};
  // The lambda takes live by move, so the worker holds the last reference when it calls reset.
  queue->async([&dropped, live = std::move(live)]() mutable {
    live.reset();
    dropped = true;
  });
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return record->released && dropped; }));
  EXPECT_TRUE(record->releasedOnMain);
}

TEST_F(RuntimeFixture, EnqueueJSCallFromAnyThreadReachesTransportOnMain) {
  start();
  std::atomic<bool> onMain{true};
  transport_->setFunctionCallObserver([&](const ScriptedTransport::FunctionCall&) {
    if (!platform::DispatchQueue::main()->isCurrent()) onMain = false;
  });
  // The worker is joined before B is enqueued on main, so A is queued first and must reach the
  // transport first. The observer clears onMain if any call is delivered off the main queue.
  std::thread worker([live = live_] { live->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"A"})); });
  worker.join();
  live_->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"B", Value{{"k", 1}}}));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->functionCalls().size() == 2; }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(transport_->events()[0], Value::array({"A"}));
  EXPECT_EQ(transport_->events()[1], Value::array({"B", Value{{"k", 1}}}));

  live_->invalidate();
  // Enqueued after invalidate, C is never delivered: the transport's call count stays at 2.
  live_->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"C"}));
  tn::testing::runMainFor(std::chrono::milliseconds(20));
  EXPECT_EQ(transport_->functionCalls().size(), 2u);
}

// A transport that keeps nothing (tn-headless's) still hands every answer and page call to its
// observers, in order, and counts what is pending; afterwards it holds none of them.
TEST_F(RuntimeFixture, AForgetfulTransportObservesEverythingAndKeepsNothing) {
  // The module is registered into the fixture's registry before transport_ is swapped, so the
  // runtime built by start sees it.
  registerModule<EchoModule>("Echo");
  // Replaces the fixture's transport before start, so the runtime is created over the keep-nothing
  // transport.
  transport_ = std::make_shared<ScriptedTransport>(ScriptedTransport::Keep::Nothing);
  start();
  std::vector<std::pair<ScriptedTransport::CallId, Value>> answers;
  std::vector<Value> events;
  transport_->setSettlementObserver([&](ScriptedTransport::CallId id, const Settlement& settlement) {
    answers.emplace_back(id, std::get<Value>(settlement));
  });
  transport_->setFunctionCallObserver([&](const ScriptedTransport::FunctionCall& made) { events.push_back(made.args); });
  const auto first = call("Echo", "two", Value::array({1, "a"}));
  live_->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"E"}));
  const auto second = call("Echo", "none");
  // Read before the main queue has run, so the two method calls are still counted as pending.
  EXPECT_EQ(transport_->pendingCount(), 2u);
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->pendingCount() == 0 && events.size() == 1; }));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::pair(first, Value::array({1, "a"})));
  EXPECT_EQ(answers[1], std::pair(second, Value(nullptr)));
  EXPECT_EQ(events[0], Value::array({"E"}));
  // The transport counts both settlements, yet settlement(first) and functionCalls are empty,
  // because with Keep::Nothing the observers were the only place they went.
  EXPECT_EQ(transport_->settlementCount(), 2u);
  EXPECT_FALSE(transport_->settlement(first).has_value());
  EXPECT_TRUE(transport_->functionCalls().empty());
}

// 4 threads send 2000 calls each, 8000 in all. next[t] is the index expected next from thread t.
// Calls from different threads may interleave, so only the order within each thread is checked.
TEST_F(RuntimeFixture, CallsQueuedFromSeveralThreadsAllArriveEachThreadInItsOrder) {
  start();
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 2000;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([live = live_, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        live->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"TNBurst", Value{{"t", t}, {"i", i}}}));
      }
    });
  }
  for (auto& worker : workers) worker.join();
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->functionCalls().size() == kThreads * kCallsEach; }));
  std::vector<int> next(kThreads, 0);
  for (const auto& event : transport_->events()) {
    const int t = event[1]["t"].get<int>();
    EXPECT_EQ(event[1]["i"].get<int>(), next[t]) << "thread " << t << " out of order";
    ++next[t];
  }
  EXPECT_EQ(next, std::vector<int>(kThreads, kCallsEach));
}

// The observer enqueues C while A is being delivered. queuedFromInside stops C's own delivery from
// enqueuing again. C must land after B, so the batch being handed over finishes before a call
// queued during it.
TEST_F(RuntimeFixture, CallsQueuedWhileEarlierOnesAreBeingHandedOverFollowThem) {
  start();
  // A call queued by the transport itself, while the runtime hands it a batch, lands after it.
  bool queuedFromInside = false;
  transport_->setFunctionCallObserver([&](const ScriptedTransport::FunctionCall&) {
    if (queuedFromInside) return;
    queuedFromInside = true;
    live_->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"C"}));
  });
  live_->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"A"}));
  live_->enqueueJSCall("DeviceEventEmitter", "emit", Value::array({"B"}));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->functionCalls().size() == 3; }));
  EXPECT_EQ(transport_->events(), (std::vector<Value>{Value::array({"A"}), Value::array({"B"}), Value::array({"C"})}));
}

}  // namespace
}  // namespace runtime
