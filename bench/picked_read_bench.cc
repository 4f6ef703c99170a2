// The page reading a large picked file: TNDocumentPicker.pick answered by a scripted panel with
// the file, then fetch(uri) read to the last byte in a real web view of the host, timed in the
// page from the fetch call to the last byte, with the growth of the host's peak resident memory.
// Prints one line per read, and how long GTK's redraws could have waited; compare with
// bare_scheme_read on the same file. Needs a display:
//   TN_PICKED_READ_FILE=/path/to/file picked_read_bench [--gtest_repeat=N]
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/main_loop_ticker.h"
#include "modules/file_exchange/tn_document_picker.h"
#include "platform/ui/scripted_panel_presenter.h"
#include "runtime/notifications.h"
#include "tests/integration/webkit/page_harness.h"

namespace {

using runtime::webkit::testing::PageTest;

// A /proc/self/status figure in KiB.
long statusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

class PickedReadBench : public PageTest {
 protected:
  void SetUp() override {
    registry_.add(runtime::describeModule<TNDocumentPicker>("TNDocumentPicker"));
    PageTest::SetUp();
    services_.panels = presenter_;
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(runtime::kBundleDidLoadNotification), nullptr);
  }
  std::shared_ptr<platform::ScriptedPanelPresenter> presenter_ = std::make_shared<platform::ScriptedPanelPresenter>();
};

TEST_F(PickedReadBench, ReadsThePickedFileToTheLastByte) {
  const char* file = std::getenv("TN_PICKED_READ_FILE");
  ASSERT_NE(file, nullptr) << "set TN_PICKED_READ_FILE";
  platform::ScriptedPanelAnswers::shared().enqueue({platform::PanelAnswer::Response::Ok, std::string(file), std::nullopt});
  ASSERT_TRUE(inPage("window.picked = await TNRuntime.NativeModules.TNDocumentPicker.pick({}); return true;"));

  std::ofstream("/proc/self/clear_refs") << "5";  // peak resident memory from here on
  const long before = statusKiB("VmRSS");
  // One page call awaits the whole read, with a deadline to fit: polling the page while it reads
  // would take the page's own thread from the read it times.
  // GTK's redraw priority: the engine's reads run above it.
  MainLoopTicker redraws(G_PRIORITY_HIGH_IDLE + 20);
  const auto result = inPage(R"(
    const start = performance.now();
    const response = await fetch(window.picked.uri);
    const reader = response.body.getReader();
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      total += value.byteLength;
    }
    return { ms: performance.now() - start, total };)", std::chrono::minutes(5));
  const double redrawGapMs = redraws.longestGapMs();
  ASSERT_TRUE(result && result->is_object());
  const long growthKiB = statusKiB("VmHWM") - before;
  ASSERT_TRUE(result->contains("ms")) << result->dump();
  const double ms = (*result)["ms"].get<double>();
  const double total = (*result)["total"].get<double>();
  std::printf("picked: %.1f ms %.0f MB/s (%.0f bytes), peak RSS growth %.1f MiB\n", ms, total / ms / 1e3, total,
              static_cast<double>(growthKiB) / 1024);
  std::printf("redraw-priority gap: %.1f ms, the longest the main loop left a 5 ms ticker at GTK's redraw priority\n",
              redrawGapMs);
  std::fflush(stdout);
}

}  // namespace
