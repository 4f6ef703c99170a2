// A 256 MiB export: accepted with no limit of the module's own, written whole, and saved with
// about one copy of the data in memory beyond the Base64 text.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "modules/file_exchange/tn_document_saver.h"
#include "platform/ui/scripted_panel_presenter.h"
#include "runtime/promise.h"
#include "tests/support/main_loop.h"
#include "tests/unit/platform/base/temp_folder.h"

namespace {

// A /proc/self/status figure in KiB.
long statusKiB(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  return -1;
}

TEST(LargeExport, TwoHundredFiftySixMebibytesAreSavedWithOneCopyInMemory) {
  constexpr std::size_t kBytes = 256u << 20;
  // Base64 of 0x00 0x10 0x83 repeated: "ABCD".
  std::string text;
  text.reserve(kBytes / 3 * 4 + 8);
  for (std::size_t i = 0; i < kBytes / 3; ++i) text += "ABCD";
  text += "AA==";  // one more byte, 0x00
  const std::size_t decoded = kBytes / 3 * 3 + 1;
  runtime::Value options{{"base64Data", std::move(text)}};

  tn::testing::TempFolder folder;
  auto presenter = std::make_shared<platform::ScriptedPanelPresenter>();
  platform::PanelPresenter::setShared(presenter);
  platform::ScriptedPanelAnswers::shared().clear();
  platform::ScriptedPanelAnswers::shared().enqueue({platform::PanelAnswer::Response::Ok, folder.file("big.json"), std::nullopt});

  std::optional<runtime::Settlement> settled;
  auto promise = runtime::makePromise([&](runtime::Settlement s) { settled = std::move(s); });
  // Peak resident memory from here on.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = statusKiB("VmRSS");
  auto saver = std::make_shared<TNDocumentSaver>();
  saver->save(std::move(options), promise.resolve, promise.reject);
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return settled.has_value(); }, std::chrono::seconds(120)));
  const long peak = statusKiB("VmHWM");
  platform::PanelPresenter::setShared(nullptr);

  ASSERT_TRUE(std::holds_alternative<runtime::Value>(*settled));
  EXPECT_EQ(std::get<runtime::Value>(*settled)["path"], folder.file("big.json"));
  GStatBuf info{};
  ASSERT_EQ(g_stat(folder.file("big.json").c_str(), &info), 0);
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), decoded);
  // One decoded copy, with room for the allocator and the test's own bookkeeping.
  const long extraKiB = peak - before;
  EXPECT_LT(extraKiB, static_cast<long>(decoded / 1024 * 5 / 4)) << "peak grew by " << extraKiB << " KiB";
}

}  // namespace
