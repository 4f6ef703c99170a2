/*
 * Builds a runtime with the update module on a scripted transport, whose Downloads folder sits
 * under a fresh temporary root and whose desktop is a scripted workspace, and gives tests helpers
 * to call the module and read the results. Results are collected by running the main loop until
 * the transport records a settlement. startWith can replace the runtime partway through a test
 * with another workspace, while the registry, bundle and file manager carry over. TearDown stops
 * the live runtime, waiting up to two seconds, before removing the root.
 */
#pragma once

#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "modules/app_update/app_update.h"
#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/glib_ptr.h"
#include "platform/ui/workspace.h"
#include "runtime/module_registry.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "tests/support/http_test_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/scripted_services.h"
#include "tests/unit/platform/base/temp_folder.h"

namespace tn::testing {

// A workspace that holds every open until the test answers it, so a test can act while a
// download is in its open step. Main thread.
class HeldWorkspace : public platform::Workspace {
 public:
  // One held open: the URI asked for and the completion still waiting to be called.
  struct Open {
    std::string uri;
    Completion completion;
  };
  // Only records the request; the completion runs when answer is called.
  void openURL(const platform::URL& url, Completion completion) override {
    opens.push_back({url.absoluteString(), std::move(completion)});
  }
  void answer(std::size_t index, bool accepted) {
    // Moving the completion out means a second answer for the same index finds it empty and does
    // nothing, and at() throws for an index that has not been opened.
    auto completion = std::move(opens.at(index).completion);
    if (completion) completion(accepted);
  }
  std::vector<Open> opens;
};

// A runtime holding the update module, a Downloads folder of the test's own, a local server and a
// scripted workspace.
class AppUpdateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // GLib replaces XXXXXX to make a unique folder; Downloads is only named here, not made, so
    // tests can see when the module makes it.
    platform::GCharPtr made(g_dir_make_tmp("tn-update-XXXXXX", nullptr));
    root_ = made.get();
    downloads_ = root_ + "/Downloads";
    files_->setDownloadsDirectoryOverride(downloads_);
    // Registered once per test; each runtime that startWith builds uses this same registry.
    registry_.add(runtime::describeModule<TNAppUpdate>("TNAppUpdate"));
    startWith(workspace_);
  }

  // A runtime, on a fresh transport, whose desktop is workspace and whose information keys are
  // bundle_'s; the one before is torn down.
  void startWith(std::shared_ptr<platform::Workspace> workspace) {
    // The earlier runtime, if any, is stopped first, waiting up to two seconds.
    if (live_) live_->invalidateAndWait(std::chrono::seconds(2));
    auto services = tn::testing::scriptedServices();
    services.bundle = bundle_;
    services.workspace = std::move(workspace);
    services.files = files_;
    // A fresh transport per runtime, so its events and settlements start out empty.
    transport_ = std::make_shared<runtime::ScriptedTransport>();
    live_ = runtime::Runtime::create(transport_, std::move(services), registry_);
  }

  void TearDown() override {
    if (live_) live_->invalidateAndWait(std::chrono::seconds(2));
    (void)files_->remove(root_);
  }

  runtime::ScriptedTransport::CallId download(runtime::Value url, runtime::Value version = "1.4.2") {
    return transport_->call("TNAppUpdate", "downloadAndOpenDmg", runtime::Value::array({std::move(url), std::move(version)}));
  }

  void listen() {
    const auto id = transport_->call("TNAppUpdate", "addListener", runtime::Value::array({"TNAppUpdateProgress"}));
    settled(id);
  }

  runtime::Settlement settled(runtime::ScriptedTransport::CallId id) {
    EXPECT_TRUE(runMainUntil([&] { return transport_->settlement(id).has_value(); }, std::chrono::seconds(30)))
        << "call " << id << " never settled";
    auto settlement = transport_->settlement(id);
    return settlement ? *settlement : runtime::Settlement{runtime::Rejection{"<none>", "", std::nullopt}};
  }

  runtime::Value resolved(runtime::ScriptedTransport::CallId id) {
    auto settlement = settled(id);
    if (auto* value = std::get_if<runtime::Value>(&settlement)) return *value;
    const auto& rejection = std::get<runtime::Rejection>(settlement);
    ADD_FAILURE() << "rejected: " << rejection.code << " " << rejection.message;
    // Returned after recording the failure, so the test goes on with a value that no expected
    // result equals.
    return runtime::Value("<rejected>");
  }

  runtime::Rejection rejected(runtime::ScriptedTransport::CallId id) {
    auto settlement = settled(id);
    if (auto* rejection = std::get_if<runtime::Rejection>(&settlement)) return *rejection;
    ADD_FAILURE() << "resolved: " << std::get<runtime::Value>(settlement).dump();
    return runtime::Rejection{"<resolved>", "", std::nullopt};
  }

  // The progress events' bodies so far.
  std::vector<runtime::Value> progress() const {
    std::vector<runtime::Value> bodies;
    for (const auto& event : transport_->events()) {
      // Keeps only two-element events named TNAppUpdateProgress and takes each one's second
      // element as its body.
      if (event.size() == 2 && event[0] == "TNAppUpdateProgress") bodies.push_back(event[1]);
    }
    return bodies;
  }

  std::string destination(const std::string& version = "1.4.2") const {
    // The name the module uses in these tests: version "1.4.2" gives Downloads/…-linux-1.4.2.deb.
    return downloads_ + "/TallyNest.AI-linux-" + version + ".deb";
  }

  static void write(const std::string& path, const std::string& contents) {
    platform::GCharPtr folder(g_path_get_dirname(path.c_str()));
    // Parent folders are made first, so writing under destination() also creates the Downloads
    // folder.
    g_mkdir_with_parents(folder.get(), 0755);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), contents.data(), static_cast<gssize>(contents.size()), nullptr));
  }

  // The names in a folder, "." and ".." left out.
  static std::vector<std::string> entries(const std::string& folder) {
    const auto names = tn::testing::TempFolder::entries(folder);
    return {names.begin(), names.end()};
  }

  std::string root_;
  std::string downloads_;
  HttpTestServer server_;
  // The build's own, whose Info.json carries no update key.
  std::shared_ptr<platform::Bundle> bundle_ = platform::Bundle::main();
  std::shared_ptr<platform::ScriptedWorkspace> workspace_ = std::make_shared<platform::ScriptedWorkspace>();
  // Shared with each runtime, so an override set partway through a test takes effect on the next
  // call.
  std::shared_ptr<platform::FileManager> files_ = std::make_shared<platform::FileManager>();
  runtime::ModuleRegistry registry_;
  // Replaced with a new transport each time startWith runs.
  std::shared_ptr<runtime::ScriptedTransport> transport_ = std::make_shared<runtime::ScriptedTransport>();
  std::shared_ptr<runtime::Runtime> live_;
};

}  // namespace tn::testing
