// getInstalledVersion reads the bundle's information keys and never rejects.

#include <glib.h>
#include <gtest/gtest.h>

#include "modules/app_update/app_update.h"
#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/glib_ptr.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "tests/support/main_loop.h"
#include "tests/support/scripted_services.h"

namespace {

using runtime::Value;

// Gives each test a fresh temporary folder as the bundle, a runtime with only TNAppUpdate
// registered, and a scripted transport to call through; teardown stops the runtime before it
// removes the folder.
class InstalledVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_dir_make_tmp replaces the XXXXXX with a unique name, and the path is copied into folder_
    // before made goes out of scope.
    platform::GCharPtr made(g_dir_make_tmp("tn-version-XXXXXX", nullptr));
    folder_ = made.get();
    auto services = tn::testing::scriptedServices();
    services.bundle = platform::Bundle::atPath(folder_);
    registry_.add(runtime::describeModule<TNAppUpdate>("TNAppUpdate"));
    live_ = runtime::Runtime::create(transport_, std::move(services), registry_);
  }
  void TearDown() override {
    live_->invalidateAndWait(std::chrono::seconds(2));
    (void)platform::FileManager::defaultManager().remove(folder_);
  }

  // Sends getInstalledVersion and spins the main loop until the call settles, then returns the
  // resolved value; a rejection or a missing settlement yields a marker string so the comparison
  // fails visibly.
  Value installedVersion() {
    const auto id = transport_->call("TNAppUpdate", "getInstalledVersion", Value::array());
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return transport_->settlement(id).has_value(); }));
    const auto settlement = transport_->settlement(id);
    if (!settlement || !std::holds_alternative<Value>(*settlement)) return "<not resolved>";
    return std::get<Value>(*settlement);
  }

  void writeInfo(const std::string& text) {
    // Overwrites Info.json in the bundle folder; a length of -1 makes GLib write the text up to
    // its terminating nul.
    ASSERT_TRUE(g_file_set_contents((folder_ + "/Info.json").c_str(), text.c_str(), -1, nullptr));
  }

  std::string folder_;
  runtime::ModuleRegistry registry_;
  std::shared_ptr<runtime::ScriptedTransport> transport_ = std::make_shared<runtime::ScriptedTransport>();
  std::shared_ptr<runtime::Runtime> live_;
};

TEST_F(InstalledVersionTest, ReadsVersionAndBuildFromTheInformationKeys) {
  struct Case {
    const char* info;
    Value expected;
  };
  // Only string values count. An empty or non-string version becomes "0", and the build takes the
  // leading integer of its string, so "1.4" gives 1, " 57" gives 57 and "b7" gives 0. Numbers,
  // arrays, booleans, null, objects and unreadable JSON all fall back to zeroes.
  const Case cases[] = {
      {R"({})", {{"version", "0"}, {"build", 0}}},
      {R"({"CFBundleShortVersionString": "", "CFBundleVersion": ""})", {{"version", "0"}, {"build", 0}}},
      {R"({"CFBundleShortVersionString": "1.4.2", "CFBundleVersion": "312"})", {{"version", "1.4.2"}, {"build", 312}}},
      {R"({"CFBundleVersion": "1.4"})", {{"version", "0"}, {"build", 1}}},
      {R"({"CFBundleVersion": "b7"})", {{"version", "0"}, {"build", 0}}},
      {R"({"CFBundleVersion": " 57"})", {{"version", "0"}, {"build", 57}}},
      {R"({"CFBundleShortVersionString": 2, "CFBundleVersion": 312})", {{"version", "0"}, {"build", 0}}},
      {R"({"CFBundleShortVersionString": ["1"], "CFBundleVersion": true})", {{"version", "0"}, {"build", 0}}},
      {R"({"CFBundleShortVersionString": null, "CFBundleVersion": {"n": 1}})", {{"version", "0"}, {"build", 0}}},
      {"not json", {{"version", "0"}, {"build", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    writeInfo(c.info);
    EXPECT_EQ(installedVersion(), c.expected);
  }
}

// A missing Info.json resolves with the same zeroes rather than rejecting.
TEST_F(InstalledVersionTest, NoInformationFileGivesZeroes) {
  EXPECT_EQ(installedVersion(), (Value{{"version", "0"}, {"build", 0}}));
}

}  // namespace
