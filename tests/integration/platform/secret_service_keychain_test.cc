// The Secret Service keychain against Debian's GNOME Keyring, started by each test in a home
// folder of its own on a session bus that starts no service by itself.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/base/dispatch_queue.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/secret_service_keychain.h"
#include "tests/support/keyring_daemon.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::chrono_literals;
using platform::Keychain;
using platform::KeychainFailure;
using platform::SecretText;
using tn::testing::KeyringDaemon;
using tn::testing::TestSession;

// Where the bus finds the stand-in for the desktop's unlock prompter: a program that, while the
// file "hang" is beside it, takes its time and never answers (its process id in "prompter.pid"),
// and otherwise ends at once, as when no prompter can be shown.
// Removed when the program exits, after the bus that uses it.
struct PrompterFolder {
  std::string path;
  ~PrompterFolder() { tn::testing::runCommand({"rm", "-rf", path}); }
};

std::string prompterFolder() {
  static const PrompterFolder folder{[] {
    platform::GCharPtr made(g_dir_make_tmp("tn-keyring-prompter-XXXXXX", nullptr));
    const std::string dir = made.get();
    const std::string script = dir + "/prompter";
    std::ofstream(script) << "#!/bin/sh\n[ -e '" << dir << "/hang' ] || exit 1\necho $$ > '" << dir
                          << "/prompter.pid'\nexec sleep 60 </dev/null >/dev/null 2>&1\n";
    g_chmod(script.c_str(), 0700);
    std::ofstream(dir + "/org.gnome.keyring.SystemPrompter.service")
        << "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=" << script << "\n";
    return dir;
  }()};
  return folder.path;
}

// One bus for the whole test program, as GIO keeps one session bus connection per process;
// ended, with its folders, when the program exits. It starts only the stand-in prompter.
TestSession& sharedSession() {
  static TestSession session(tn::testing::SessionBusOptions{.standardServices = false, .serviceDirs = {prompterFolder()}});
  static const bool exported = g_setenv("DBUS_SESSION_BUS_ADDRESS", session.busAddress().c_str(), TRUE);
  (void)exported;
  // libsecret talks over GIO's shared session connection, which by default raises SIGTERM when its
  // bus goes away: the bus ends with the program, possibly while a module queue still runs.
  static GDBusConnection* const connection = [] {
    GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (shared) g_dbus_connection_set_exit_on_close(shared, FALSE);
    return shared;
  }();
  (void)connection;
  return session;
}

// What one keychain call answered: nothing yet, a failure, or success with a value or none.
struct Answer {
  bool arrived = false;
  std::optional<KeychainFailure> failure;
  std::optional<std::string> value;
};

class SecretServiceKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sharedSession().busAddress().empty());
    platform::GCharPtr made(g_dir_make_tmp("tn-keyring-XXXXXX", nullptr));
    home_ = made.get();
  }
  void TearDown() override {
    daemon_.reset();
    tn::testing::runCommand({"rm", "-rf", home_});
  }

  // The daemon's environment: the shared bus, this test's home folder.
  std::vector<std::string> daemonEnvironment() const {
    std::vector<std::string> env;
    for (const auto& entry : sharedSession().environment()) {
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_DATA_HOME=", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("HOME=" + home_);
    env.push_back("XDG_DATA_HOME=" + home_ + "/data");
    return env;
  }

  void startDaemon(bool unlock) {
    daemon_.reset();
    daemon_ = std::make_unique<KeyringDaemon>(daemonEnvironment(), unlock);
    ASSERT_TRUE(daemon_->startError().empty()) << daemon_->startError();
    ASSERT_TRUE(daemon_->waitUntilOnBus());
  }

  Answer wait(const std::shared_ptr<Answer>& answer, std::chrono::milliseconds deadline = 20s) {
    EXPECT_TRUE(tn::testing::runMainUntil(
        [&] {
          std::lock_guard lock(mutex_);
          return answer->arrived;
        },
        deadline));
    std::lock_guard lock(mutex_);
    return *answer;
  }

  Answer store(const std::string& key, const std::string& value) {
    auto answer = std::make_shared<Answer>();
    queue_->async([this, key, value, answer] {
      keychain_->store(queue_, key, SecretText(value), [this, answer](Keychain::Result<void> result) {
        std::lock_guard lock(mutex_);
        if (!result) answer->failure = result.error();
        answer->arrived = true;
      });
    });
    return wait(answer);
  }

  Answer find(const std::string& key) {
    auto answer = std::make_shared<Answer>();
    queue_->async([this, key, answer] {
      keychain_->find(queue_, key, [this, answer](Keychain::Result<std::optional<SecretText>> result) {
        std::lock_guard lock(mutex_);
        if (!result) answer->failure = result.error();
        if (result && *result) answer->value = (*result)->copy();
        answer->arrived = true;
      });
    });
    return wait(answer);
  }

  Answer remove(const std::string& key) {
    auto answer = std::make_shared<Answer>();
    queue_->async([this, key, answer] {
      keychain_->remove(queue_, key, [this, answer](Keychain::Result<void> result) {
        std::lock_guard lock(mutex_);
        if (!result) answer->failure = result.error();
        answer->arrived = true;
      });
    });
    return wait(answer);
  }

  static std::string describe(const Answer& answer) {
    if (!answer.arrived) return "no answer";
    if (answer.failure) return "failed: " + answer.failure->reason;
    return answer.value ? "value " + *answer.value : "none";
  }

  std::string home_;
  std::unique_ptr<KeyringDaemon> daemon_;
  std::shared_ptr<platform::DispatchQueue> queue_ = platform::DispatchQueue::serial("io.tallynest.test.keychain");
  std::shared_ptr<Keychain> keychain_ = std::make_shared<platform::SecretServiceKeychain>();
  std::mutex mutex_;  // guards the Answers the queue fills
};

TEST_F(SecretServiceKeychainTest, StoresFindsReplacesAndRemovesItemsTheDesktopToolsShowUnderTheLabel) {
  startDaemon(true);
  EXPECT_EQ(describe(find("token")), "none");
  EXPECT_EQ(describe(store("token", "first")), "none");
  EXPECT_EQ(describe(find("token")), "value first");
  EXPECT_EQ(describe(store("token", "second")), "none");
  EXPECT_EQ(describe(find("token")), "value second");

  // One item, with our schema, our key and our label, as another Secret Service client sees it.
  std::vector<std::string> env = daemonEnvironment();
  std::vector<std::string> argv{"env", "-i"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.insert(argv.end(), {"secret-tool", "search", "--all", "xdg:schema", platform::SecretServiceKeychain::kSchemaName,
                           "key", "token"});
  const std::string listing = tn::testing::runCommand(argv);
  EXPECT_NE(listing.find("label = TallyNest.AI: token"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("label =", listing.find("label =") + 1), std::string::npos) << listing;

  EXPECT_EQ(describe(remove("token")), "none");
  EXPECT_EQ(describe(find("token")), "none");
  EXPECT_EQ(describe(remove("token")), "none");
}

TEST_F(SecretServiceKeychainTest, AnyBytesComeBackEqual) {
  startDaemon(true);
  std::string large;
  for (int i = 0; i < 65536; ++i) large += "\xE2\x82\xAC";  // 65,536 UTF-16 units, three bytes each
  const std::string values[] = {"", std::string("nul\0inside\0", 11), "na\xC3\xAFve \xF0\x9F\x94\x91 \xE6\x97\xA5", large};
  for (const auto& value : values) {
    SCOPED_TRACE(value.size());
    ASSERT_EQ(describe(store("bytes", value)), "none");
    const auto found = find("bytes");
    ASSERT_TRUE(found.value.has_value()) << describe(found);
    EXPECT_TRUE(*found.value == value) << found.value->size();
  }
}

TEST_F(SecretServiceKeychainTest, KeysAreKeptApart) {
  startDaemon(true);
  ASSERT_EQ(describe(store("a", "1")), "none");
  ASSERT_EQ(describe(store("b", "2")), "none");
  EXPECT_EQ(describe(remove("a")), "none");
  EXPECT_EQ(describe(find("a")), "none");
  EXPECT_EQ(describe(find("b")), "value 2");
}

TEST_F(SecretServiceKeychainTest, NoSecretServiceOnTheBusIsAFailureThatSaysSo) {
  for (const auto& answer : {store("token", "v"), find("token"), remove("token")}) {
    ASSERT_TRUE(answer.failure) << describe(answer);
    EXPECT_EQ(answer.failure->reason, "No Secret Service on the session bus");
    ASSERT_TRUE(answer.failure->error);
    EXPECT_EQ(answer.failure->error->domain, "g-dbus-error-quark");
  }
}

TEST_F(SecretServiceKeychainTest, AServiceThatDoesNotAnswerFailsOnceTheReplyBoundHasPassed) {
  startDaemon(true);
  keychain_ = std::make_shared<platform::SecretServiceKeychain>(
      platform::SecretServiceKeychain::Bounds{.replyBound = 300ms, .promptBound = 300ms});
  daemon_->pause();
  const auto answer = store("token", "v");
  daemon_->resume();
  ASSERT_TRUE(answer.failure) << describe(answer);
  EXPECT_EQ(answer.failure->reason, "The Secret Service did not answer in time");
  ASSERT_TRUE(answer.failure->error);
  EXPECT_EQ(answer.failure->error->domain, "g-io-error-quark");
}

TEST_F(SecretServiceKeychainTest, ACollectionThatStaysLockedFailsEveryCallRatherThanAnsweringNone) {
  startDaemon(true);
  ASSERT_EQ(describe(store("token", "kept")), "none");
  // Started again without the password: the login collection is locked, and the prompter ends
  // at once, so the daemon answers the unlock as dismissed.
  startDaemon(false);
  for (const auto& answer : {find("token"), remove("token"), store("token", "new")}) {
    ASSERT_TRUE(answer.failure) << describe(answer);
    EXPECT_EQ(answer.failure->reason, "The keychain stays locked: its unlock prompt was dismissed");
  }
  // The value is still there once the collection is unlocked.
  startDaemon(true);
  EXPECT_EQ(describe(find("token")), "value kept");
}

TEST_F(SecretServiceKeychainTest, AnUnlockPromptLeftUnansweredEndsOnceThePromptBoundHasPassed) {
  startDaemon(true);
  ASSERT_EQ(describe(store("token", "kept")), "none");
  startDaemon(false);
  const std::string hang = prompterFolder() + "/hang";
  std::ofstream(hang) << "1";
  keychain_ = std::make_shared<platform::SecretServiceKeychain>(
      platform::SecretServiceKeychain::Bounds{.replyBound = std::chrono::seconds(5), .promptBound = 500ms});
  const auto answer = find("token");
  g_remove(hang.c_str());
  std::string pid;
  std::ifstream(prompterFolder() + "/prompter.pid") >> pid;
  if (!pid.empty()) ::kill(std::stoi(pid), SIGTERM);
  ASSERT_TRUE(answer.failure) << describe(answer);
  EXPECT_EQ(answer.failure->reason, "The keychain's unlock prompt was not answered in time");
  EXPECT_FALSE(pid.empty()) << "the prompter was never asked for";
}

}  // namespace
