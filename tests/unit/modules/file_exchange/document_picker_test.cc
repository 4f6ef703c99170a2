/*
 * Drives the document picker module through the shared fixture: each test queues scripted panel
 * answers, calls pick, then checks the open panel's settings and what the call resolves with. The
 * tests cover how the allowedExtensions option becomes the panel's allowed content types, how the
 * chosen file's name and media type are reported, and how a restricted panel judges the chosen
 * file. They also check that cancel, an OK without a file, and an empty answer queue all resolve
 * with null.
 */
#include <string>
#include <vector>

#include "tests/unit/modules/file_exchange/file_exchange_fixture.h"

namespace {

using runtime::Value;
using tn::testing::FileExchangeFixture;

using DocumentPickerTest = FileExchangeFixture;

TEST_F(DocumentPickerTest, ShowsOneFileOpenPanelWithTheUploadPromptAndMessage) {
  // An answer is queued before pick so the scripted panel has something to reply with.
  answerCancel();
  resolved(pick(Value::object()));
  const auto shown = presenter_->shown();
  ASSERT_EQ(shown.size(), 1u);
  const auto& panel = shown[0];
  EXPECT_EQ(panel.kind, platform::PanelSettings::Kind::Open);
  EXPECT_TRUE(panel.canChooseFiles);
  EXPECT_FALSE(panel.canChooseDirectories);
  EXPECT_FALSE(panel.allowsMultipleSelection);
  EXPECT_FALSE(panel.canCreateDirectories);
  EXPECT_EQ(panel.prompt, "Upload");
  EXPECT_EQ(panel.message, "Choose a bank statement (PDF, CSV, OFX, QIF, Excel, \u2026)");
  // With no allowedExtensions option, the panel is left unrestricted.
  EXPECT_TRUE(panel.allowedContentTypes.empty());
}

TEST_F(DocumentPickerTest, AllowedExtensionsRestrictThePanelOnlyThroughStringsThatNameAType) {
  struct Case {
    const char* options;
    std::vector<std::string> extensions;
  };
  // Only an array is read, and only those string entries that name a type count. Non-strings,
  // empty strings and entries containing a slash are dropped; case and a leading dot are kept.
  // Options that are not an object give an unrestricted panel.
  const Case cases[] = {
      {R"({})", {}},
      {R"({"allowedExtensions": []})", {}},
      {R"({"allowedExtensions": "pdf"})", {}},
      {R"({"allowedExtensions": {"0": "pdf"}})", {}},
      {R"({"allowedExtensions": null})", {}},
      {R"({"allowedExtensions": ["pdf", 7, "csv"]})", {"pdf", "csv"}},
      {R"({"allowedExtensions": [""]})", {}},
      {R"({"allowedExtensions": ["../x", "a/b", "ofx"]})", {"ofx"}},
      // Taken unchanged: no case change, no removal of a dot.
      {R"({"allowedExtensions": ["PDF", ".csv", "qmtf"]})", {"PDF", ".csv", "qmtf"}},
      {R"("not a dictionary")", {}},
      {R"([["pdf"]])", {}},
  };
  // Each iteration adds one panel to the presenter's list, so allowedExtensions(i) reads the panel
  // shown for this case.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].options);
    answerCancel();
    EXPECT_EQ(resolved(pick(Value::parse(cases[i].options))), nullptr);
    EXPECT_EQ(allowedExtensions(i), cases[i].extensions);
  }
}

TEST_F(DocumentPickerTest, ResolvesWithTheChosenFilesLocationNameAndMediaType) {
  struct Case {
    const char* name;
    const char* type;
  };
  // The media type follows the extension without regard to case ("scan.JPG" is image/jpeg).
  // Unknown extensions and names with none, ".ofx" included, fall back to
  // application/octet-stream.
  const Case cases[] = {
      {"Statement.PDF", "application/pdf"},
      {"statement", "application/octet-stream"},
      {"budget.ods", "application/octet-stream"},
      {"money.qmtf", "application/octet-stream"},
      {"scan.jpeg", "image/jpeg"},
      {"scan.jpg", "image/jpeg"},
      {"scan.JPG", "image/jpeg"},
      {"export.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"bank.qfx", "application/vnd.intu.qfx"},
      {".ofx", "application/octet-stream"},  // a dot-name has no extension
      {"two words.csv", "text/csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.file(c.name);
    answerOk(path);
    const Value result = resolved(pick(Value::object()));
    ASSERT_TRUE(result.is_object()) << result.dump();
    EXPECT_EQ(result["name"], c.name);
    EXPECT_EQ(result["type"], c.type);
    EXPECT_EQ(result["uri"], platform::URL::fileURLWithPath(path)->absoluteString());
    EXPECT_EQ(result.size(), 3u);
  }
}

TEST_F(DocumentPickerTest, ARestrictedPanelAcceptsItsExtensionsInAnyCaseOnly) {
  const Value options{{"allowedExtensions", {"pdf", "csv"}}};
  answerOk(folder_.file("Statement.PDF"));
  EXPECT_EQ(resolved(pick(options))["name"], "Statement.PDF");
  answerOk(folder_.file("July.Csv"));
  EXPECT_EQ(resolved(pick(options))["type"], "text/csv");
  // A file outside the list, or one whose whole name is "pdf" with no extension, resolves with
  // null rather than with the file.
  answerOk(folder_.file("budget.ods"));
  EXPECT_EQ(resolved(pick(options)), nullptr);
  answerOk(folder_.file("pdf"));
  EXPECT_EQ(resolved(pick(options)), nullptr);
}

TEST_F(DocumentPickerTest, CancelOkWithoutAFileAndNoAnswerResolveWithNull) {
  answerCancel();
  EXPECT_EQ(resolved(pick(Value::object())), nullptr);
  answerOk(std::nullopt);
  EXPECT_EQ(resolved(pick(Value::object())), nullptr);
  EXPECT_EQ(resolved(pick(Value::object())), nullptr);  // nothing queued: the panel is cancelled
  // All three calls showed a panel, including the one that found no queued answer.
  EXPECT_EQ(presenter_->shown().size(), 3u);
}

}  // namespace
