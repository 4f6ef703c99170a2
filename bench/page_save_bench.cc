// The whole trip of an export from the page: a 64 MiB export's Base64 text handed from the page's
// JavaScript to TNDocumentSaver.save through a real web view, answered by a scripted panel,
// decoded and written; timed from the call to the panel shown and to the settled promise, with
// the host's peak memory growth and the longest main-loop gap. Prints MB/s of Base64 text and of
// decoded bytes, beside the same bytes written natively (the same atomic write, no page and no
// decoding). Needs a display (Xvfb):
//   page_save_bench [--gtest_repeat=N]
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench/main_loop_ticker.h"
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
    services_.panels = presenter_;
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(runtime::kBundleDidLoadNotification), nullptr);
  }
  std::shared_ptr<platform::ScriptedPanelPresenter> presenter_ = std::make_shared<platform::ScriptedPanelPresenter>();

 public:
  std::optional<runtime::Value> runInPage(const std::string& body) { return inPage(body); }
  platform::ScriptedPanelPresenter& presenter() { return *presenter_; }
};

// A /proc/self/status figure in KiB.
long statusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

// Saves an export of `groups` Base64 groups from the page `runs` times, each timed from the call
// (the page's text made beforehand) to the panel shown and to the promise settled, with the
// host's peak memory growth and the longest the main loop went without a turn; prints each run,
// then the same bytes written natively.
void savesFromThePage(PageSaveBench& bench, long groups, int runs) {
  using Clock = std::chrono::steady_clock;
  const std::string folder = std::filesystem::temp_directory_path() / "tn-page-save-bench";
  std::filesystem::create_directories(folder);
  // A flat string, as btoa makes an export's text (a repeated string is a rope until read).
  ASSERT_TRUE(bench.runInPage("window.exportText = btoa(atob('ABCD'.repeat(" + std::to_string(groups) +
                              "))); return true;"));
  const double decoded = static_cast<double>(groups) * 3, text = static_cast<double>(groups) * 4;
  std::optional<Clock::time_point> shown;
  bench.presenter().setObserver([&](const platform::PanelSettings&) { shown = Clock::now(); });
  const double idleMs = MainLoopTicker::idleLongestGapMs();
  for (int i = 0; i < runs; ++i) {
    platform::ScriptedPanelAnswers::shared().enqueue({platform::PanelAnswer::Response::Ok, folder + "/export.bin", std::nullopt});
    shown.reset();
    std::ofstream("/proc/self/clear_refs") << "5";  // peak resident memory from here on
    const long before = statusKiB("VmRSS");
    MainLoopTicker ticker;
    const auto start = Clock::now();
    const auto result = bench.runInPage(
        "await TNRuntime.NativeModules.TNDocumentSaver.save({base64Data: window.exportText, extension: 'bin'});"
        "return true;");
    const auto written = Clock::now();
    const double gapMs = ticker.longestGapMs();
    const long growthKiB = statusKiB("VmHWM") - before;
    ASSERT_TRUE(result && *result == true) << (result ? result->dump() : "no result");
    ASSERT_TRUE(shown.has_value());
    const auto ms = [&](Clock::time_point end) { return std::chrono::duration<double, std::milli>(end - start).count(); };
    std::printf("%.1f MiB export from the page: call to panel %.1f ms %.0f MB/s, call to written %.1f ms %.0f MB/s, "
                "%.0f MB/s decoded, peak RSS growth %.1f MiB, longest main-loop gap %.1f ms (idle %.1f ms)\n",
                decoded / (1 << 20), ms(*shown), text / ms(*shown) / 1e3, ms(written), text / ms(written) / 1e3,
                decoded / ms(written) / 1e3, static_cast<double>(growthKiB) / 1024, gapMs, idleMs);
  }
  bench.presenter().setObserver(nullptr);
  ASSERT_TRUE(bench.runInPage("delete window.exportText; return true;"));
  const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(decoded), 0x10);
  double nativeBest = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    ASSERT_TRUE(platform::writeAtomically(folder + "/native.bin", bytes));
    nativeBest = std::min(nativeBest, std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("%.1f MiB written natively: best of %d %.1f ms, %.0f MB/s\n", decoded / (1 << 20), runs,
              nativeBest * 1000, decoded / nativeBest / 1e6);
  (void)platform::FileManager::defaultManager().remove(folder);
}

TEST_F(PageSaveBench, OneMebibyteExport) { savesFromThePage(*this, (1l << 20) / 3, 3); }

TEST_F(PageSaveBench, SixtyFourMebibyteExport) { savesFromThePage(*this, kGroups, 1); }

}  // namespace
