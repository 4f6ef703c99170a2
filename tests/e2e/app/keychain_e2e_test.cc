// The real program's TNKeychain against Debian's GNOME Keyring: each test starts the daemon
// itself, in its own home folder, on a session bus of its own that starts nothing by itself, and
// drives the keychain from a fixture page through an opened URL; the page reports each answer
// on its console.
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "runtime/value.h"
#include "tests/e2e/app/page_console.h"
#include "tests/support/keyring_daemon.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::chrono_literals;
using runtime::Value;
using tn::testing::KeyringDaemon;
using tn::testing::PageConsole;
using tn::testing::ProgramRun;
using tn::testing::SessionBusOptions;
using tn::testing::TestSession;

std::string fixtureBundle() { return std::string(TN_WEBKIT_FIXTURES) + "/keychain/main.jsbundle"; }

std::string stepsURL(const Value& steps) {
  platform::GCharPtr escaped(g_uri_escape_string(steps.dump().c_str(), nullptr, FALSE));
  return std::string("tallynest://keychain?steps=") + escaped.get();
}

Value repeat(const std::string& text, int times) { return Value{{"repeat", text}, {"times", times}}; }
Value step(const std::string& call, Value args) { return Value{{"call", call}, {"args", std::move(args)}}; }
Value expecting(const std::string& call, Value args, Value expected) {
  return Value{{"call", call}, {"args", std::move(args)}, {"expect", std::move(expected)}};
}

// The answer the page logged for step index, or "" while none.
std::string answerOf(const std::string& console, std::size_t index) {
  const std::string prefix = "TNKeychainE2E " + std::to_string(index) + " ";
  const auto at = console.find(prefix);
  if (at == std::string::npos) return {};
  const auto start = at + prefix.size();
  return console.substr(start, console.find('\n', start) - start);
}

// Whether needle appears in any regular file under folder.
bool foundUnder(const std::string& folder, const std::string& needle) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error || !it->is_regular_file(error)) continue;
    std::ifstream file(it->path(), std::ios::binary);
    const std::string contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (contents.find(needle) != std::string::npos) {
      ADD_FAILURE() << needle << " in " << it->path();
      return true;
    }
  }
  return false;
}

class KeychainE2ETest : public ::testing::Test {
 protected:
  // Runs the program on the fixture page until the page has answered every step; the console.
  std::string runSteps(TestSession& session, const Value& steps, const std::string& name) {
    const PageConsole console(consoleFolder_ + "/" + name + ".txt");
    ProgramRun program(session, program_(session), console.options({stepsURL(steps)}));
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return console.has("TNKeychainE2E done"); }, 60s)) << console.text();
    return console.text();
  }

  std::function<std::string(TestSession&)> program_ = [this](TestSession& session) {
    if (staged_.empty()) staged_ = tn::testing::stagedProgramWithBundle(session, "keychain", fixtureBundle());
    return staged_;
  };

  void SetUp() override {
    // The consoles stay out of the home folder, which is searched for values in clear text.
    platform::GCharPtr made(g_dir_make_tmp("tn-keychain-console-XXXXXX", nullptr));
    consoleFolder_ = made.get();
  }
  void TearDown() override { tn::testing::runCommand({"rm", "-rf", consoleFolder_}); }

  std::string staged_;
  std::string consoleFolder_;
};

TEST_F(KeychainE2ETest, StoresReadsReplacesAndRemovesValuesThatOutliveTheProgramAndNeverLieInClearText) {
  TestSession session(SessionBusOptions{.standardServices = false, .serviceDirs = {}});
  KeyringDaemon daemon(session.environment(), /*unlock=*/true);
  ASSERT_TRUE(daemon.waitUntilOnBus()) << daemon.startError();

  const std::string secret = "refresh-token-9f2c41e7b3a8";
  const std::string nonAscii = "na\xC3\xAFve \xE2\x82\xAC \xF0\x9F\x94\x91 \xE6\x97\xA5\xE6\x9C\xAC";
  const Value first = Value::array({
      step("getItem", {"never-set"}),                                          // 0
      step("setItem", {"token", "first"}),                                      // 1
      step("getItem", {"token"}),                                               // 2
      step("setItem", {"token", "second"}),                                     // 3
      step("getItem", {"token"}),                                               // 4
      step("removeItem", {"token"}),                                            // 5
      step("getItem", {"token"}),                                               // 6
      step("removeItem", {"token"}),                                            // 7
      step("setItem", {"", "v"}),                                               // 8
      step("setItem", {repeat("k", 257), "v"}),                                 // 9
      step("getItem", {42}),                                                    // 10
      step("setItem", {"token", 42}),                                           // 11
      step("setItem", {"token", repeat("v", 65537)}),                           // 12
      step("setItem", {"non-ascii", nonAscii}),                                 // 13
      expecting("getItem", {"non-ascii"}, nonAscii),                            // 14
      step("setItem", {"large", repeat("\xE2\x82\xAC", 65536)}),                // 15
      expecting("getItem", {"large"}, repeat("\xE2\x82\xAC", 65536)),           // 16
      step("setItem", {repeat("\xF0\x9F\x94\x91", 128), "astral key"}),         // 17
      expecting("getItem", {repeat("\xF0\x9F\x94\x91", 128)}, "astral key"),    // 18
      step("setItem", {"kept", secret}),                                        // 19
  });
  const std::string console = runSteps(session, first, "first");
  const std::vector<std::string> expected = {
      "resolve null", "resolve null", "resolve \"first\"", "resolve null", "resolve \"second\"",
      "resolve null", "resolve null", "resolve null",
      "reject E_BAD_KEY", "reject E_BAD_KEY", "reject E_BAD_KEY", "reject E_BAD_VALUE", "reject E_BAD_VALUE",
      "resolve null", "resolve equal", "resolve null", "resolve equal", "resolve null", "resolve equal",
      "resolve null"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(answerOf(console, i).starts_with(expected[i])) << "step " << i << ": " << answerOf(console, i);
  }

  // A relaunch reads what the first run stored; a key never set is still null.
  const std::string second = runSteps(session,
                                      Value::array({expecting("getItem", {"kept"}, secret),
                                                    step("getItem", {"never-set"})}),
                                      "second");
  EXPECT_TRUE(answerOf(second, 0).starts_with("resolve equal")) << answerOf(second, 0);
  EXPECT_TRUE(answerOf(second, 1).starts_with("resolve null")) << answerOf(second, 1);

  // The keyring keeps it encrypted: nothing under the home folder holds it as it was stored.
  EXPECT_FALSE(foundUnder(session.home(), secret));
  EXPECT_TRUE(std::filesystem::exists(session.home() + "/data/keyrings/login.keyring"));
}

TEST_F(KeychainE2ETest, ALockedKeychainAsksForItsUnlockPromptAndRefusesEveryCallWhenItIsDismissed) {
  // The bus starts the desktop's prompter, and only it, when the keyring asks for one.
  platform::GCharPtr made(g_dir_make_tmp("tn-keychain-services-XXXXXX", nullptr));
  const std::string services = made.get();
  {
    std::ofstream service(services + "/org.gnome.keyring.SystemPrompter.service");
    service << "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/usr/libexec/gcr-prompter\n";
  }
  TestSession session(SessionBusOptions{.standardServices = false, .serviceDirs = {services}});
  {
    // The login keyring is made with its password, then the daemon starts again without it.
    KeyringDaemon creating(session.environment(), /*unlock=*/true);
    ASSERT_TRUE(creating.waitUntilOnBus()) << creating.startError();
  }
  KeyringDaemon daemon(session.environment(), /*unlock=*/false);
  ASSERT_TRUE(daemon.waitUntilOnBus()) << daemon.startError();

  const PageConsole console(consoleFolder_ + "/locked.txt");
  const Value steps = Value::array({step("setItem", {"token", "v"}), step("getItem", {"token"}),
                                    step("removeItem", {"token"})});
  ProgramRun program(session, program_(session), console.options({stepsURL(steps)}));
  // Each call asks for the unlock prompt; the test dismisses each with Escape, as a user would.
  int dismissed = 0;
  ASSERT_TRUE(tn::testing::runMainUntil(
      [&] {
        if (console.has("TNKeychainE2E done")) return true;
        const std::string window = tn::testing::runCommand({"xdotool", "search", "--name", "Unlock Login Keyring"});
        if (window.empty()) return false;
        const std::string id = window.substr(0, window.find('\n'));
        tn::testing::runCommand({"xdotool", "windowfocus", "--sync", id, "key", "--clearmodifiers", "Escape"});
        // Counted once the prompt has gone.
        if (tn::testing::runMainUntil(
                [&] {
                  return tn::testing::runCommand({"xdotool", "search", "--name", "Unlock Login Keyring"}).empty();
                },
                5s)) {
          ++dismissed;
        }
        return false;
      },
      90s))
      << console.text();
  EXPECT_EQ(dismissed, 3);
  const std::string text = console.text();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(answerOf(text, i).starts_with("reject E_KEYCHAIN_UNAVAILABLE The keychain stays locked"))
        << "step " << i << ": " << answerOf(text, i);
  }
  tn::testing::runCommand({"rm", "-rf", services});
}

TEST_F(KeychainE2ETest, WithNoSecretServiceOnTheBusSetItemRejectsWithinAFewSeconds) {
  TestSession session(SessionBusOptions{.standardServices = false, .serviceDirs = {}});
  const PageConsole console(consoleFolder_ + "/none.txt");
  ProgramRun program(session, program_(session),
                     console.options({stepsURL(Value::array({step("setItem", {"token", "v"})}))}));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("TNKeychainE2E done"); }, 40s)) << console.text();
  const std::string answer = answerOf(console.text(), 0);
  EXPECT_TRUE(answer.starts_with("reject E_KEYCHAIN_UNAVAILABLE No Secret Service on the session bus")) << answer;
  EXPECT_NE(answer.find("g-dbus-error-quark"), std::string::npos) << answer;
  // Within a few seconds of the call, where a wait for the bus's own time-out would take 25.
  const auto ms = answer.substr(answer.rfind(" ms=") + 4);
  EXPECT_LT(std::stol(ms), 5000) << answer;
}

}  // namespace
