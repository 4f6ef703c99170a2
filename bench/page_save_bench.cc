// The whole trip of an export from the page: a 64 MiB export's Base64 text handed from the page's
// JavaScript to TNDocumentSaver.save through a real web view, answered by a scripted panel,
// decoded and written; timed in the page from the call to the settled promise. Prints MB/s of
// decoded bytes, and of Base64 text crossing, beside the same bytes written natively (the same
// atomic write, no page and no decoding). Needs a display (Xvfb):
//   page_save_bench [--gtest_repeat=N]
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "modules/file_exchange/tn_document_saver.h"
#include "platform/base/data.h"
#include "platform/base/file_manager.h"
#include "platform/ui/scripted_panel_presenter.h"
#include "runtime/notifications.h"
#include "tests/integration/webkit/page_harness.h"

namespace {

using runtime::webkit::testing::PageTest;

constexpr long kGroups = (64l << 20) / 3;  // Base64 groups of four characters, three bytes each

class PageSaveBench : public PageTest {
 protected:
  void SetUp() override {
    registry_.add(runtime::describeModule<TNDocumentSaver>("TNDocumentSaver"));
    PageTest::SetUp();
    platform::PanelPresenter::setShared(presenter_);
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(runtime::kBundleDidLoadNotification), nullptr);
  }
  void TearDown() override {
    PageTest::TearDown();
    platform::PanelPresenter::setShared(nullptr);
  }
  std::shared_ptr<platform::ScriptedPanelPresenter> presenter_ = std::make_shared<platform::ScriptedPanelPresenter>();

 public:
  std::optional<runtime::Value> runInPage(const std::string& body) { return inPage(body); }
};

// Saves an export of `groups` Base64 groups from the page `runs` times; prints each time.
void savesFromThePage(PageSaveBench& bench, long groups, int runs) {
  const std::string folder = std::filesystem::temp_directory_path() / "tn-page-save-bench";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < runs; ++i) {
    platform::ScriptedPanelAnswers::shared().enqueue({platform::PanelAnswer::Response::Ok, folder + "/export.bin", std::nullopt});
  }
  // A flat string, as btoa makes an export's text (a repeated string is a rope until read).
  const auto result = bench.runInPage(
      "const text = btoa(atob('ABCD'.repeat(" + std::to_string(groups) + ")));\n"
      "const times = [];\n"
      "for (let i = 0; i < " + std::to_string(runs) + "; ++i) {\n"
      "  const start = performance.now();\n"
      "  await TNRuntime.NativeModules.TNDocumentSaver.save({base64Data: text, extension: 'bin'});\n"
      "  times.push(performance.now() - start);\n"
      "}\n"
      "return times;");
  ASSERT_TRUE(result && result->is_array()) << (result ? result->dump() : "no result");
  const double decoded = static_cast<double>(groups) * 3, text = static_cast<double>(groups) * 4;
  double best = 1e300;
  for (const auto& ms : *result) best = std::min(best, ms.get<double>() / 1000);
  std::printf("%.1f MiB export from the page: best of %d %.1f ms, %.0f MB/s decoded, %.0f MB/s of Base64 text\n",
              decoded / (1 << 20), runs, best * 1000, decoded / best / 1e6, text / best / 1e6);
  const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(decoded), 0x10);
  double nativeBest = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform::writeAtomically(folder + "/native.bin", bytes));
    nativeBest = std::min(nativeBest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::printf("%.1f MiB written natively: best of %d %.1f ms, %.0f MB/s\n", decoded / (1 << 20), runs,
              nativeBest * 1000, decoded / nativeBest / 1e6);
  (void)platform::FileManager::defaultManager().remove(folder);
}

TEST_F(PageSaveBench, OneMebibyteExport) { savesFromThePage(*this, (1l << 20) / 3, 10); }

TEST_F(PageSaveBench, SixtyFourMebibyteExport) { savesFromThePage(*this, kGroups, 1); }

}  // namespace
