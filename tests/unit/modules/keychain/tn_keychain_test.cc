// TNKeychain over the scripted keychain: the argument rules, the answers, the keychain's
// refusals passed on as rejections, and calls reaching the keychain one at a time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/keychain/keychain_arguments.h"
#include "modules/keychain/tn_keychain.h"
#include "platform/base/scripted_keychain.h"
#include "runtime/promise.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "tests/support/main_loop.h"
#include "tests/support/scripted_services.h"

namespace {

using runtime::Value;

// Joins piece times over; used to build keys and values of an exact length.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Builds a runtime with only the TNKeychain module over scripted services whose keychain is the
// test's, and drives calls through the scripted transport.
class KeychainModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { start(keychain_); }
  void TearDown() override {
    // The runtime is stopped first, so no late settlement can change the count read next.
    live_->invalidateAndWait(std::chrono::seconds(2));
    // Every call settled once: none was answered twice.
    EXPECT_EQ(runtime::PromiseState::ignoredSettlementCount(), ignoredBefore_);
  }

  void start(std::shared_ptr<platform::Keychain> keychain) {
    // start can be called again to swap keychains; the running runtime is invalidated before a new
    // one is created on the same transport.
    if (live_) live_->invalidateAndWait(std::chrono::seconds(2));
    auto services = tn::testing::scriptedServices();
    services.keychain = std::move(keychain);
    registry_ = std::make_unique<runtime::ModuleRegistry>();
    registry_->add(runtime::describeModule<keychain::TNKeychain>("TNKeychain"));
    live_ = runtime::Runtime::create(transport_, std::move(services), *registry_);
  }

  runtime::ScriptedTransport::CallId call(const std::string& method, Value args) {
    return transport_->call("TNKeychain", method, std::move(args));
  }

  runtime::Settlement settle(runtime::ScriptedTransport::CallId id) {
    // If the call never settles, a rejection with code "<not settled>" is returned, so the test
    // fails on the code instead of on an empty optional.
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return transport_->settlement(id).has_value(); }));
    return transport_->settlement(id).value_or(runtime::Rejection{"<not settled>", "", std::nullopt});
  }

  runtime::Settlement run(const std::string& method, Value args) { return settle(call(method, std::move(args))); }

  // Reduces a settlement to one string: the rejection code, or "resolved " followed by the value's
  // JSON, for example "resolved null".
  static std::string codeOf(const runtime::Settlement& settlement) {
    if (const auto* rejection = std::get_if<runtime::Rejection>(&settlement)) return rejection->code;
    return "resolved " + std::get<Value>(settlement).dump();
  }

  std::shared_ptr<platform::ScriptedKeychain> keychain_ = std::make_shared<platform::ScriptedKeychain>();
  std::unique_ptr<runtime::ModuleRegistry> registry_;
  std::shared_ptr<runtime::ScriptedTransport> transport_ = std::make_shared<runtime::ScriptedTransport>();
  std::shared_ptr<runtime::Runtime> live_;
  // Ignored settlements are counted process-wide, so the count taken at construction is the
  // baseline TearDown compares against.
  const std::uint64_t ignoredBefore_ = runtime::PromiseState::ignoredSettlementCount();
};

TEST_F(KeychainModuleTest, KeysOutsideTheRulesAreRefusedBeforeTheKeychainIsAsked) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  struct Case {
    const char* name;
    Value key;
    bool accepted;
  };
  // A key must be a non-empty string of at most 256 UTF-16 units with no NUL. 128 emoji take 256
  // units and pass, while 129 take 258 and fail; 256 two-byte UTF-8 characters count as 256 units
  // and pass. The limit therefore counts UTF-16 units, not bytes.
  const Case cases[] = {
      {"a number", 5, false},
      {"null", nullptr, false},
      {"an object", Value{{"k", "v"}}, false},
      {"empty", "", false},
      {"one unit", "k", true},
      {"256 units", repeated("a", 256), true},
      {"257 units", repeated("a", 257), false},
      {"256 units of astral characters", repeated(emoji, 128), true},
      {"258 units of astral characters", repeated(emoji, 129), false},
      {"256 two-byte characters", repeated("\xC3\xA9", 256), true},
      {"a NUL inside", std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto callsBefore = keychain_->calls().size();
    for (const char* method : {"setItem", "getItem", "removeItem"}) {
      SCOPED_TRACE(method);
      // Every key is tried with all three methods; setItem also needs a value.
      Value args = std::string(method) == "setItem" ? Value::array({c.key, "v"}) : Value::array({c.key});
      const auto settlement = run(method, args);
      if (c.accepted) {
        EXPECT_EQ(codeOf(settlement).rfind("resolved", 0), 0u) << codeOf(settlement);
      } else {
        ASSERT_EQ(codeOf(settlement), "E_BAD_KEY");
        const auto& message = std::get<runtime::Rejection>(settlement).message;
        EXPECT_FALSE(message.empty());
        EXPECT_NE(message.back(), '.');
      }
    }
    // Refused keys never reach the keychain; accepted ones reach it once per method.
    EXPECT_EQ(keychain_->calls().size(), callsBefore + (c.accepted ? 3 : 0));
  }
  // A missing key is null as the page sends it.
  EXPECT_EQ(codeOf(run("getItem", Value::array())), "E_BAD_KEY");
}

TEST_F(KeychainModuleTest, ValuesOutsideTheRulesAreRefusedBeforeTheKeychainIsAsked) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    const char* name;
    Value value;
    bool accepted;
  };
  // Values may be empty but must be strings of at most 65,536 UTF-16 units; 65,536 three-byte
  // characters pass even though they take 196,608 bytes.
  const Case cases[] = {
      {"a number", 42, false},
      {"null", nullptr, false},
      {"an array", Value::array({"v"}), false},
      {"empty", "", true},
      {"65,536 units", repeated("a", 65536), true},
      {"65,537 units", repeated("a", 65537), false},
      {"65,536 units of astral characters", repeated(emoji, 32768), true},
      {"65,538 units of astral characters", repeated(emoji, 32769), false},
      {"65,536 three-byte characters", repeated("\xE2\x82\xAC", 65536), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settlement = run("setItem", Value::array({"token", c.value}));
    if (c.accepted) {
      EXPECT_EQ(codeOf(settlement), "resolved null");
      // The stored text is exactly the text sent.
      EXPECT_EQ(keychain_->storedValue("token"), c.value.get<std::string>());
    } else {
      ASSERT_EQ(codeOf(settlement), "E_BAD_VALUE");
      EXPECT_EQ(std::get<runtime::Rejection>(settlement).message,
                "Keychain value must be a string of at most 65536 characters");
    }
  }
  // A bad key is judged first.
  EXPECT_EQ(codeOf(run("setItem", Value::array({"", 42}))), "E_BAD_KEY");
}

TEST_F(KeychainModuleTest, StoresReadsReplacesAndRemoves) {
  EXPECT_EQ(codeOf(run("getItem", Value::array({"never-set"}))), "resolved null");
  // A NUL is allowed inside a value, unlike in a key, and comes back intact.
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(codeOf(run("setItem", Value::array({"token", withNul}))), "resolved null");
  EXPECT_EQ(std::get<Value>(run("getItem", Value::array({"token"}))), withNul);
  EXPECT_EQ(codeOf(run("setItem", Value::array({"token", "second"}))), "resolved null");
  EXPECT_EQ(std::get<Value>(run("getItem", Value::array({"token"}))), "second");
  EXPECT_EQ(codeOf(run("removeItem", Value::array({"token"}))), "resolved null");
  EXPECT_EQ(codeOf(run("getItem", Value::array({"token"}))), "resolved null");
  // Removing what is not there is no error.
  EXPECT_EQ(codeOf(run("removeItem", Value::array({"token"}))), "resolved null");
}

TEST_F(KeychainModuleTest, ARefusingKeychainRejectsEveryMethodWithItsReasonAndError) {
  // For all three methods, the failure's reason becomes the message and its error is passed on
  // unchanged.
  const platform::Error error{"secret-error", 2, "Cannot get secret of a locked object"};
  keychain_->setFailure(platform::KeychainFailure{"The keychain is locked", error});
  for (const auto& [method, args] : std::vector<std::pair<std::string, Value>>{
           {"setItem", Value::array({"token", "v"})}, {"getItem", Value::array({"token"})},
           {"removeItem", Value::array({"token"})}}) {
    SCOPED_TRACE(method);
    const auto settlement = run(method, args);
    ASSERT_EQ(codeOf(settlement), "E_KEYCHAIN_UNAVAILABLE");
    const auto& rejection = std::get<runtime::Rejection>(settlement);
    EXPECT_EQ(rejection.message, "The keychain is locked");
    EXPECT_EQ(rejection.error, error);
  }
}

TEST_F(KeychainModuleTest, NoKeychainAmongTheServicesRejectsRatherThanKeepingValuesElsewhere) {
  // Rebuilds the runtime with no keychain service at all.
  start(nullptr);
  EXPECT_EQ(codeOf(run("setItem", Value::array({"token", "v"}))), "E_KEYCHAIN_UNAVAILABLE");
  EXPECT_EQ(codeOf(run("getItem", Value::array({"token"}))), "E_KEYCHAIN_UNAVAILABLE");
  EXPECT_EQ(codeOf(run("removeItem", Value::array({"token"}))), "E_KEYCHAIN_UNAVAILABLE");
}

TEST_F(KeychainModuleTest, CallsReachTheKeychainOneAtATimeInTheOrderThePageMadeThem) {
  // While holding, the scripted keychain keeps each call unanswered until releaseOldest.
  keychain_->setHolding(true);
  const auto first = call("setItem", Value::array({"token", "one"}));
  const auto second = call("setItem", Value::array({"token", "two"}));
  const auto read = call("getItem", Value::array({"token"}));
  // Only the first call has reached the keychain; the other two wait in the module.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return keychain_->heldCount() == 1; }));
  EXPECT_EQ(keychain_->calls(), (std::vector<std::string>{"store token"}));
  // Each answer lets the next call through, and only it.
  for (std::size_t reached = 2; reached <= 3; ++reached) {
    keychain_->releaseOldest();
    ASSERT_TRUE(tn::testing::runMainUntil([&] { return keychain_->calls().size() == reached; }));
    ASSERT_TRUE(tn::testing::runMainUntil([&] { return keychain_->heldCount() == 1; }));
    EXPECT_EQ(keychain_->calls().size(), reached);
  }
  // Turning holding off lets the last call answer. The read sees "two" because the stores ran in
  // call order.
  keychain_->setHolding(false);
  EXPECT_EQ(codeOf(settle(first)), "resolved null");
  EXPECT_EQ(codeOf(settle(second)), "resolved null");
  EXPECT_EQ(std::get<Value>(settle(read)), "two");
  EXPECT_EQ(keychain_->calls(), (std::vector<std::string>{"store token", "store token", "find token"}));
}

TEST_F(KeychainModuleTest, CallsBeyondTheWaitingBoundAreRefusedNotPiledUp) {
  keychain_->setHolding(true);
  std::vector<runtime::ScriptedTransport::CallId> accepted;
  // One call is held by the keychain and kMaxWaitingCalls more wait behind it, which fills the
  // bound exactly; the next call is refused.
  for (std::size_t i = 0; i < 1 + keychain::kMaxWaitingCalls; ++i) accepted.push_back(call("getItem", Value::array({"k"})));
  const auto refused = settle(call("getItem", Value::array({"k"})));
  ASSERT_EQ(codeOf(refused), "E_KEYCHAIN_UNAVAILABLE");
  EXPECT_EQ(std::get<runtime::Rejection>(refused).message, "Too many keychain calls are waiting");
  keychain_->setHolding(false);
  // Once the keychain answers, every accepted call settles, held or not.
  for (const auto id : accepted) EXPECT_EQ(codeOf(settle(id)), "resolved null");
}

}  // namespace
