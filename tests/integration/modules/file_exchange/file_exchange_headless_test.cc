// The picker and the saver as the page reaches them through tn-headless: the panel each call
// shows, printed before its answer is taken, and what settles.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/glib_ptr.h"
#include "tests/unit/platform/base/temp_folder.h"

namespace {

using nlohmann::json;
using tn::testing::TempFolder;

// Writes input to a fresh tn-headless, closes its input and returns every output line.
std::vector<json> runHeadless(const std::string& input) {
  // The argument list ends in nullptr, as g_subprocess_newv requires; only stdin and stdout are
  // piped, so the child's stderr goes to the test's own.
  const char* argv[] = {TN_HEADLESS_PATH, nullptr};
  GError* rawError = nullptr;
  platform::GObjectPtr<GSubprocess> process(g_subprocess_newv(
      argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &rawError));
  // Owns any spawn error so it is freed on every return path, the failure branch included.
  platform::GErrorPtr error(rawError);
  std::vector<json> lines;
  // A failed spawn adds a non-fatal failure and returns no lines, so each test's size assertion
  // fails as well.
  if (!process) {
    ADD_FAILURE() << "spawn failed";
    return lines;
  }
  gchar* out = nullptr;
  // Writes all of input, closes the child's stdin so tn-headless sees the end of its input, and
  // collects stdout until it ends.
  EXPECT_TRUE(g_subprocess_communicate_utf8(process.get(), input.c_str(), nullptr, &out, nullptr, nullptr));
  platform::GCharPtr text(out);
  // No captured output becomes the empty string and so yields no lines.
  std::string all = text ? text.get() : "";
  std::size_t start = 0;
  // Only text ended by '\n' counts: "a\nb\nc" gives two lines and drops "c". Parsing without
  // exceptions turns a non-JSON line into a discarded value, which fails every is_object check
  // instead of throwing.
  for (std::size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(json::parse(all.substr(start, end - start), nullptr, false));
  }
  return lines;
}

// The index of the first line for which match holds, or the number of lines.
template <class F>
std::size_t indexOf(const std::vector<json>& lines, F match) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (match(lines[i])) return i;
  }
  // No match gives lines.size(), so ASSERT_LT(open, picked) also fails when the panel line is
  // missing, since picked can be no larger.
  return lines.size();
}

std::size_t indexOfId(const std::vector<json>& lines, int id) {
  // contains is checked first because the const operator[] of nlohmann::json needs the key to
  // exist.
  return indexOf(lines, [id](const json& l) { return l.is_object() && l.contains("id") && l["id"] == id; });
}

std::size_t indexOfPanel(const std::vector<json>& lines, const char* kind) {
  // Finds only the first panel line of a kind; each test shows at most one panel of each kind.
  return indexOf(lines, [kind](const json& l) { return l.is_object() && l.contains("panelShown") && l["panelShown"]["kind"] == kind; });
}

// dump() without indent keeps a message on one line, which is how tn-headless reads its input.
std::string line(const json& value) { return value.dump() + "\n"; }

// An empty path leaves out the "path" key. Each answer is written ahead of the call whose panel it
// answers.
json panelAnswer(const std::string& response, const std::string& path = "") {
  json panel{{"response", response}};
  if (!path.empty()) panel["path"] = path;
  return json{{"panel", panel}};
}

// The picker's allowedExtensions holds 7, which the panel line leaves out; the saver's answer
// names "July" while the file is written as "July.csv"; "aGk=" is the Base64 of "hi".
TEST(FileExchangeHeadless, EachPanelIsPrintedWithTheKeysOfItsKindBeforeItsCallSettles) {
  TempFolder folder;
  const auto lines = runHeadless(
      line(panelAnswer("ok", folder.file("Statement.PDF"))) +
      line({{"id", 1}, {"module", "TNDocumentPicker"}, {"method", "pick"}, {"args", {{{"allowedExtensions", {"pdf", 7, "csv"}}}}}}) +
      line(panelAnswer("ok", folder.file("July"))) +
      line({{"id", 2}, {"module", "TNDocumentSaver"}, {"method", "save"},
            {"args", {{{"base64Data", "aGk="}, {"defaultName", "July.csv"}, {"extension", "csv"}}}}}));
  // Two panel lines and two settlements; the dump shows every line when the count is wrong.
  ASSERT_EQ(lines.size(), 4u) << json(lines).dump();
  const std::size_t open = indexOfPanel(lines, "open"), picked = indexOfId(lines, 1);
  const std::size_t save = indexOfPanel(lines, "save"), saved = indexOfId(lines, 2);
  // Each panel line comes before the settlement of the call that showed it.
  ASSERT_LT(open, picked);
  ASSERT_LT(save, saved);
  EXPECT_EQ(lines[open], json::parse(R"j({"panelShown": {"kind": "open", "prompt": "Upload",
      "message": "Choose a bank statement (PDF, CSV, OFX, QIF, Excel, \u2026)", "allowedContentTypes": ["pdf", "csv"],
      "canChooseFiles": true, "canChooseDirectories": false, "allowsMultipleSelection": false,
      "canCreateDirectories": false}})j"));
  EXPECT_EQ(lines[picked], (json{{"id", 1},
                                 {"resolve", {{"uri", "file://" + folder.file("Statement.PDF")},
                                              {"name", "Statement.PDF"},
                                              {"type", "application/pdf"}}}}));
  EXPECT_EQ(lines[save], json::parse(R"({"panelShown": {"kind": "save", "prompt": "Export",
      "message": "Choose where to save your TallyNest export", "nameFieldStringValue": "July.csv",
      "allowedContentTypes": ["csv"], "canCreateDirectories": true}})"));
  EXPECT_EQ(lines[saved], (json{{"id", 2}, {"resolve", {{"path", folder.file("July.csv")}, {"uri", "file://" + folder.file("July.csv")}}}}));
  EXPECT_EQ(TempFolder::read(folder.file("July.csv")), "hi");
}

// No panel answer is queued here. Call 1 carries a trailing line break in its Base64; calls 2 and
// 3 give no name, extension or allowed types.
TEST(FileExchangeHeadless, APanelWithNoAnswerQueuedIsCancelledAndBadDataShowsNoPanel) {
  const auto lines = runHeadless(
      line({{"id", 1}, {"module", "TNDocumentSaver"}, {"method", "save"}, {"args", {{{"base64Data", "aGk=\n"}}}}}) +
      line({{"id", 2}, {"module", "TNDocumentSaver"}, {"method", "save"}, {"args", {{{"base64Data", "aGk="}}}}}) +
      line({{"id", 3}, {"module", "TNDocumentPicker"}, {"method", "pick"}, {"args", json::array()}}));
  // Call 1 is rejected without a panel, and calls 2 and 3 each print a panel and then resolve to
  // null, five lines in all.
  ASSERT_EQ(lines.size(), 5u) << json(lines).dump();
  EXPECT_EQ(lines[indexOfId(lines, 1)], json::parse(R"({"id": 1, "reject": {"code": "E_BAD_DATA",
      "message": "Invalid base64Data for export save", "error": null}})"));
  const std::size_t save = indexOfPanel(lines, "save"), open = indexOfPanel(lines, "open");
  ASSERT_LT(save, lines.size());
  ASSERT_LT(open, lines.size());
  // With no defaultName or extension the save panel offers "tallynest-export" and allows only
  // json.
  EXPECT_EQ(lines[save]["panelShown"]["nameFieldStringValue"], "tallynest-export");
  EXPECT_EQ(lines[save]["panelShown"]["allowedContentTypes"], json::array({"json"}));
  EXPECT_EQ(lines[indexOfId(lines, 2)], (json{{"id", 2}, {"resolve", nullptr}}));
  EXPECT_EQ(lines[open]["panelShown"]["allowedContentTypes"], json::array());
  EXPECT_EQ(lines[indexOfId(lines, 3)], (json{{"id", 3}, {"resolve", nullptr}}));
}

TEST(FileExchangeHeadless, AWriteErrorCarriesTheErrorObject) {
  TempFolder folder;
  // A folder with something inside stands at the path the panel answer picks, so the write there
  // fails.
  g_mkdir_with_parents(folder.file("taken.json/inside").c_str(), 0700);
  const auto lines = runHeadless(line(panelAnswer("ok", folder.file("taken.json"))) +
                                 line({{"id", 1}, {"module", "TNDocumentSaver"}, {"method", "save"}, {"args", {{{"base64Data", "aGk="}}}}}));
  // The save panel line comes first, so lines[1] is the settlement.
  ASSERT_EQ(lines.size(), 2u) << json(lines).dump();
  const json& reject = lines[1]["reject"];
  EXPECT_EQ(reject["code"], "E_WRITE");
  EXPECT_EQ(reject["error"]["domain"], "POSIX");
  EXPECT_EQ(reject["message"], reject["error"]["message"]);
  // The folder and its contents outlive the failed save.
  EXPECT_TRUE(g_file_test(folder.file("taken.json/inside").c_str(), G_FILE_TEST_IS_DIR));
}

}  // namespace
