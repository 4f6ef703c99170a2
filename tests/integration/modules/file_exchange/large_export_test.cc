// A 256 MiB export: accepted with no limit of the module's own, written whole, and decoded piece by
// piece, so memory beyond the Base64 text grows by a few pieces, never by the decoded size. 64 MiB
// exports refused before the panel, cancelled in it, and failing to write.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "modules/file_exchange/saver_logic.h"
#include "modules/file_exchange/tn_document_saver.h"
#include "platform/ui/scripted_panel_presenter.h"
#include "runtime/promise.h"
#include "tests/support/main_loop.h"
#include "tests/support/scripted_services.h"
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

// "ABCD" (Base64 of 0x00 0x10 0x83) groups times, then "AA==" (one more 0x00): built by doubling,
// a few long copies where appending each group would take minutes under ThreadSanitizer.
std::string exportText(std::size_t groups) {
  std::string made;
  made.reserve(groups * 4 + 4);
  made = "ABCD";
  while (made.size() * 2 <= groups * 4) made.append(made);
  made.append(made, 0, groups * 4 - made.size());
  made += "AA==";
  return made;
}

TEST(LargeExport, TwoHundredFiftySixMebibytesAreDecodedPieceByPiece) {
  constexpr std::size_t kBytes = 256u << 20;
  std::string text = exportText(kBytes / 3);
  const std::size_t decoded = kBytes / 3 * 3 + 1;
  runtime::Value options{{"base64Data", std::move(text)}};

  tn::testing::TempFolder folder;
  platform::ScriptedPanelAnswers::shared().clear();
  platform::ScriptedPanelAnswers::shared().enqueue({platform::PanelAnswer::Response::Ok, folder.file("big.json"), std::nullopt});

  std::optional<runtime::Settlement> settled;
  auto promise = runtime::makePromise([&](runtime::Settlement s) { settled = std::move(s); });
  // Peak resident memory from here on.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = statusKiB("VmRSS");
  auto saver = std::make_shared<TNDocumentSaver>();
  saver->setServices(tn::testing::scriptedServices());
  saver->save(std::move(options), promise.resolve, promise.reject);
  // A bound for a save that never settles, wide enough for ThreadSanitizer's slowdown (the
  // save alone takes some 100 s there).
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return settled.has_value(); }, std::chrono::seconds(600)));
  const long peak = statusKiB("VmHWM");

  ASSERT_TRUE(std::holds_alternative<runtime::Value>(*settled));
  EXPECT_EQ(std::get<runtime::Value>(*settled)["path"], folder.file("big.json"));
  GStatBuf info{};
  ASSERT_EQ(g_stat(folder.file("big.json").c_str(), &info), 0);
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), decoded);
  // One reused piece (three quarters of kTNExportPieceText), with room for the allocator, the
  // threads' stacks and a sanitizer's shadow memory (AddressSanitizer's marks the whole text as
  // freed when the saver lets it go, an eighth of its size): a quarter of the export, 64 MiB,
  // where decoding it into one buffer would grow by all of its 256 MiB.
  const long extraKiB = peak - before;
  const long boundKiB = static_cast<long>(kBytes / 4 / 1024);
  EXPECT_LT(extraKiB, boundKiB) << "peak grew by " << extraKiB << " KiB";
}

// A saver with the scripted presenter in place, and the Base64 text of a 64 MiB export.
class SixtyFourMebibyteExport : public ::testing::Test {
 protected:
  static constexpr std::size_t kBytes = 64u << 20;

  void SetUp() override {
    auto services = tn::testing::scriptedServices();
    services.panels = presenter_;
    saver_->setServices(std::move(services));
    platform::ScriptedPanelAnswers::shared().clear();
  }
  void TearDown() override { platform::ScriptedPanelAnswers::shared().clear(); }

  static std::string text() { return exportText(kBytes / 3); }

  runtime::Settlement save(std::string base64) {
    std::optional<runtime::Settlement> settled;
    auto promise = runtime::makePromise([&](runtime::Settlement s) { settled = std::move(s); });
    saver_->save(runtime::Value{{"base64Data", std::move(base64)}}, promise.resolve, promise.reject);
    // As above: a bound for a save that never settles, wide enough for ThreadSanitizer.
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return settled.has_value(); }, std::chrono::seconds(300)));
    return settled.value_or(runtime::Rejection{"<none>", "", std::nullopt});
  }

  static runtime::Rejection rejection(const runtime::Settlement& settled) {
    if (const auto* rejected = std::get_if<runtime::Rejection>(&settled)) return *rejected;
    ADD_FAILURE() << "resolved: " << std::get<runtime::Value>(settled).dump();
    return {};
  }

  tn::testing::TempFolder folder_;
  std::shared_ptr<platform::ScriptedPanelPresenter> presenter_ = std::make_shared<platform::ScriptedPanelPresenter>();
  std::shared_ptr<TNDocumentSaver> saver_ = std::make_shared<TNDocumentSaver>();
};

// A line break where one piece of the text ends and the next begins, or at the very end, is found
// before any panel shows.
TEST_F(SixtyFourMebibyteExport, ALineBreakAtAPieceBoundaryOrAtTheEndIsRefusedBeforeThePanel) {
  struct Case {
    const char* name;
    std::size_t at;       // where a character is replaced by a line break
    const char* appended;
  };
  const std::string good = text();
  const Case cases[] = {
      {"last character of the first piece", kTNExportPieceText - 1, ""},
      {"first character of the second piece", kTNExportPieceText, ""},
      {"last character", good.size() - 1, ""},
      {"one line break appended", std::string::npos, "\n"},
      {"two CRLF appended, whole groups", std::string::npos, "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string broken = good;
    if (c.at != std::string::npos) broken[c.at] = '\n';
    broken += c.appended;
    platform::ScriptedPanelAnswers::shared().enqueue({platform::PanelAnswer::Response::Ok, folder_.file("big.json"), std::nullopt});
    const auto refused = rejection(save(std::move(broken)));
    EXPECT_EQ(refused.code, "E_BAD_DATA");
    EXPECT_EQ(refused.message, "Invalid base64Data for export save");
    platform::ScriptedPanelAnswers::shared().clear();
  }
  EXPECT_TRUE(presenter_->shown().empty());
  EXPECT_EQ(tn::testing::TempFolder::entries(folder_.path()), std::set<std::string>{});
}

TEST_F(SixtyFourMebibyteExport, ACancelledExportWritesNothing) {
  platform::ScriptedPanelAnswers::shared().enqueue(platform::PanelAnswer{});
  const auto settled = save(text());
  ASSERT_TRUE(std::holds_alternative<runtime::Value>(settled));
  EXPECT_EQ(std::get<runtime::Value>(settled), nullptr);
  EXPECT_EQ(presenter_->shown().size(), 1u);
  EXPECT_EQ(tn::testing::TempFolder::entries(folder_.path()), std::set<std::string>{});
}

// Cut short half way by a file-size limit (which binds root too), or unable to take the place of
// a folder: the older file or folder stays as it was, and nothing else is left in the folder.
TEST_F(SixtyFourMebibyteExport, AFailedWriteKeepsWhatWasThereAndLeavesNoOtherFile) {
  struct Case {
    const char* name;
    bool folderAtDestination;
    rlim_t sizeLimit;  // 0: none
    int error;
  };
  const Case cases[] = {
      {"cut short", false, 8u << 20, EFBIG},
      {"a folder at the destination", true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tn::testing::TempFolder folder;
    const std::string path = folder.file("big.json");
    if (c.folderAtDestination) {
      ASSERT_EQ(g_mkdir(path.c_str(), 0700), 0);
      folder.write("big.json/inside", "kept");
    } else {
      folder.write("big.json", "older");
    }
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    if (c.sizeLimit) {
      rlimit limited = saved;
      limited.rlim_cur = c.sizeLimit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    platform::ScriptedPanelAnswers::shared().enqueue({platform::PanelAnswer::Response::Ok, path, std::nullopt});
    const auto failed = rejection(save(text()));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(failed.code, "E_WRITE");
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->domain, platform::kPosixErrorDomain);
    if (c.error) {
      EXPECT_EQ(failed.error->code, c.error);
    }
    EXPECT_EQ(failed.message, failed.error->localizedDescription);
    EXPECT_EQ(tn::testing::TempFolder::read(c.folderAtDestination ? folder.file("big.json/inside") : path),
              c.folderAtDestination ? "kept" : "older");
    EXPECT_EQ(tn::testing::TempFolder::entries(folder.path()), std::set<std::string>{"big.json"});
  }
}

}  // namespace
