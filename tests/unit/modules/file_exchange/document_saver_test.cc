/*
 * Drives the document saver module: each test queues scripted save-panel answers, calls save with
 * base64 data and options, and checks rejections, the save panel's settings, the bytes written,
 * and the resolved path and URL. Data is validated before any panel is shown. The confirmed name
 * is held to the requested extension, and replacing a file reached only by appending that
 * extension needs a yes. A failed write leaves the destination and its folder as they were. Two
 * tests change process-wide state (a file-size limit, a signal disposition) and restore it before
 * asserting.
 */
#include <glib.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <vector>

#include "modules/file_exchange/saver_logic.h"
#include "platform/base/file_manager.h"
#include "platform/base/glib_ptr.h"
#include "tests/unit/modules/file_exchange/file_exchange_fixture.h"

namespace {

using runtime::Value;
using tn::testing::FileExchangeFixture;
using tn::testing::TempFolder;

constexpr const char* kCsv = "date,amount\n2026-07-01,-12.50\n";
// The write tests compare the saved file with kCsv, so this text must decode to exactly kCsv.
constexpr const char* kCsvBase64 = "ZGF0ZSxhbW91bnQKMjAyNi0wNy0wMSwtMTIuNTAK";

class DocumentSaverTest : public FileExchangeFixture {
 protected:
  // Every save needs base64Data, so this starts from the valid data and merges the test's extra
  // keys over it; update overwrites keys already present.
  Value options(Value more = Value::object()) {
    Value all{{"base64Data", kCsvBase64}};
    all.update(more);
    return all;
  }
};

TEST_F(DocumentSaverTest, MissingOrBadDataIsRejectedBeforeAnyPanelAndNothingIsWritten) {
  struct Case {
    const char* options;
    const char* code;
  };
  // Missing, empty or non-string data, and options that are not an object, give E_NO_DATA. Any
  // string that is not strict standard base64 gives E_BAD_DATA: embedded or trailing whitespace,
  // the URL-safe alphabet, a data: prefix, a length not a multiple of four, nonzero unused bits
  // before padding, three padding characters, or text after padding.
  const Case cases[] = {
      {R"({})", "E_NO_DATA"},
      {R"({"base64Data": ""})", "E_NO_DATA"},
      {R"({"base64Data": 12})", "E_NO_DATA"},
      {R"({"base64Data": ["YQ=="]})", "E_NO_DATA"},
      {R"({"base64Data": null})", "E_NO_DATA"},
      {R"("YQ==")", "E_NO_DATA"},
      {R"({"base64Data": "ZGF0\nZSxh"})", "E_BAD_DATA"},
      {R"({"base64Data": "ZGF0 ZSxh"})", "E_BAD_DATA"},
      {R"({"base64Data": "ZGF0ZSxh\n"})", "E_BAD_DATA"},
      {R"({"base64Data": "-_-_"})", "E_BAD_DATA"},
      {R"({"base64Data": "data:text/csv;base64,ZGF0ZSxh"})", "E_BAD_DATA"},
      {R"({"base64Data": "YQ="})", "E_BAD_DATA"},
      {R"({"base64Data": "YR=="})", "E_BAD_DATA"},
      {R"({"base64Data": "Y==="})", "E_BAD_DATA"},
      {R"({"base64Data": "YQ==YQ=="})", "E_BAD_DATA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // An OK answer is queued so that, if validation let the call through, a panel would show and a
    // file would be written; the checks after the loop prove neither happened.
    answerOk(folder_.file("export.json"));
    const auto rejection = rejected(save(Value::parse(c.options)));
    EXPECT_EQ(rejection.code, c.code);
    EXPECT_EQ(rejection.message, std::string(c.code) == "E_NO_DATA" ? "Missing base64Data for export save"
                                                                      : "Invalid base64Data for export save");
    EXPECT_FALSE(rejection.error.has_value());
    // The unused answer is dropped so the next case cannot consume it.
    platform::ScriptedPanelAnswers::shared().clear();
  }
  EXPECT_TRUE(presenter_->shown().empty());
  EXPECT_FALSE(platform::FileManager::defaultManager().exists(folder_.file("export.json")));
}

TEST_F(DocumentSaverTest, ThePanelShowsTheNameAsGivenAndRequiresTheExtensionsType) {
  struct Case {
    Value more;
    const char* name;
    std::vector<std::string> extensions;
  };
  // The name field shows defaultName as given, even with a path in it. It falls back to the
  // default name when defaultName is missing, empty or not a string. The extension defaults to
  // json in the same three cases, and one containing a slash names no type and leaves the panel
  // without allowed types.
  const Case cases[] = {
      {Value::object(), "tallynest-export", {"json"}},
      {{{"extension", "xlsx"}}, "tallynest-export", {"xlsx"}},
      {{{"defaultName", "July.csv"}, {"extension", "csv"}}, "July.csv", {"csv"}},
      {{{"extension", ""}}, "tallynest-export", {"json"}},
      {{{"extension", 7}}, "tallynest-export", {"json"}},
      {{{"extension", "../x"}}, "tallynest-export", {}},
      {{{"extension", "a/b"}}, "tallynest-export", {}},
      {{{"defaultName", ""}}, "tallynest-export", {"json"}},
      {{{"defaultName", nullptr}}, "tallynest-export", {"json"}},
      {{{"defaultName", 12}}, "tallynest-export", {"json"}},
      {{{"defaultName", "../reports/july"}}, "../reports/july", {"json"}},
  };
  // One panel is added per case, so shown[i] is this case's panel.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].more.dump());
    answerCancel();
    EXPECT_EQ(resolved(save(options(cases[i].more))), nullptr);
    const auto shown = presenter_->shown();
    ASSERT_EQ(shown.size(), i + 1);
    EXPECT_EQ(shown[i].kind, platform::PanelSettings::Kind::Save);
    EXPECT_EQ(shown[i].nameFieldStringValue, cases[i].name);
    EXPECT_EQ(shown[i].prompt, "Export");
    EXPECT_EQ(shown[i].message, "Choose where to save your TallyNest export");
    EXPECT_TRUE(shown[i].canCreateDirectories);
    EXPECT_EQ(allowedExtensions(i), cases[i].extensions);
  }
}

TEST_F(DocumentSaverTest, WritesExactlyTheDecodedBytesAndResolvesWithPathAndURL) {
  const std::string path = folder_.file("July.csv");
  answerOk(path);
  const Value result = resolved(save(options({{"extension", "csv"}})));
  EXPECT_EQ(result, (Value{{"path", path}, {"uri", platform::URL::fileURLWithPath(path)->absoluteString()}}));
  EXPECT_EQ(TempFolder::read(path), kCsv);
}

TEST_F(DocumentSaverTest, EveryByteValueRoundTrips) {
  std::string all;
  // Bytes 0 to 255 in order; the encoded text below must decode to exactly these.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string path = folder_.file("bytes.bin");
  answerOk(path);
  resolved(save(Value{{"base64Data",
                       "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZH"
                       "SElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6P"
                       "kJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX"
                       "2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w=="},
                      {"extension", "bin"}}));
  EXPECT_EQ(TempFolder::read(path), all);
}

// The text is written a piece at a time: exports whose text ends just before, at and just after
// a piece's end, each with no padding, one and two padding characters, are written byte for byte.
TEST_F(DocumentSaverTest, ExportsAroundThePieceSizeAreWrittenExactly) {
  struct Case {
    std::size_t textLength;
    std::size_t padding;
  };
  // kTNExportPieceText is the number of base64 characters handled per piece. The cases put the
  // text's end 4 characters before, at, and 4 after a piece boundary.
  constexpr std::size_t kPiece = kTNExportPieceText;
  const Case cases[] = {
      {kPiece - 4, 0}, {kPiece - 4, 1}, {kPiece - 4, 2},
      {kPiece, 0},     {kPiece, 1},     {kPiece, 2},
      {kPiece + 4, 0}, {kPiece + 4, 1}, {kPiece + 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.textLength << " characters, " << c.padding << " padding");
    // Base64 turns 3 bytes into 4 characters, and each '=' stands for one missing byte. For
    // example, textLength 8 with padding 1 gives 8/4*3-1 = 5 bytes, which encode to 8 characters
    // ending in one '='.
    const std::size_t length = c.textLength / 4 * 3 - c.padding;
    std::string bytes(length, '\0');
    // A varied pattern, so a piece written twice, skipped or shifted would change the file.
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 12));
    platform::GCharPtr encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    std::string text = encoded.get();
    // These two checks guard the case table itself: the encoded length and the count of trailing
    // '=' must be what the case asked for.
    ASSERT_EQ(text.size(), c.textLength);
    ASSERT_EQ(text.size() - text.find_last_not_of('=') - 1, c.padding);

    const std::string path = folder_.file("export.bin");
    answerOk(path);
    EXPECT_EQ(resolved(save(Value{{"base64Data", std::move(text)}, {"extension", "bin"}}))["path"], path);
    // Compared with == so that a mismatch prints a short message instead of two long strings.
    EXPECT_TRUE(TempFolder::read(path) == bytes) << "the written file differs from the decoded bytes";
  }
}

TEST_F(DocumentSaverTest, AnExistingDestinationIsReplacedWhole) {
  // The old file is far longer than kCsv, so a write that did not truncate would leave its tail
  // after the new text.
  const std::string path = folder_.write("July.csv", std::string(10000, 'x'));
  answerOk(path);
  resolved(save(options({{"extension", "csv"}})));
  EXPECT_EQ(TempFolder::read(path), kCsv);
}

TEST_F(DocumentSaverTest, CancelAndOkWithoutAFileResolveWithNullAndWriteNothing) {
  answerCancel();
  EXPECT_EQ(resolved(save(options())), nullptr);
  answerOk(std::nullopt);
  EXPECT_EQ(resolved(save(options())), nullptr);
  // This third call finds no queued answer, so its panel is cancelled.
  EXPECT_EQ(resolved(save(options())), nullptr);
  EXPECT_EQ(presenter_->shown().size(), 3u);
}

// A folder with something in it where the file is to go: the rename cannot replace it.
TEST_F(DocumentSaverTest, AWriteThatFailsRejectsWithItsErrorAndLeavesTheDestinationAlone) {
  const std::string path = folder_.file("July.csv");
  // A directory with a file inside stands where the saved file should go.
  ASSERT_EQ(g_mkdir_with_parents(path.c_str(), 0700), 0);
  folder_.write("July.csv/keep.txt", "kept");
  answerOk(path);
  const auto rejection = rejected(save(options({{"extension", "csv"}})));
  EXPECT_EQ(rejection.code, "E_WRITE");
  ASSERT_TRUE(rejection.error.has_value());
  // The error keeps the POSIX domain and a nonzero errno, and its localized description becomes
  // the rejection message.
  EXPECT_EQ(rejection.error->domain, platform::kPosixErrorDomain);
  EXPECT_NE(rejection.error->code, 0);
  EXPECT_EQ(rejection.message, rejection.error->localizedDescription);
  EXPECT_FALSE(rejection.message.empty());
  EXPECT_EQ(TempFolder::read(folder_.file("July.csv/keep.txt")), "kept");
  // Only the folder: no temporary file is left beside it.
  GDir* dir = g_dir_open(folder_.path().c_str(), 0, nullptr);
  ASSERT_NE(dir, nullptr);
  // The folder is listed to show that the write left no other file beside the directory.
  std::vector<std::string> names;
  while (const char* name = g_dir_read_name(dir)) names.emplace_back(name);
  g_dir_close(dir);
  EXPECT_EQ(names, std::vector<std::string>{"July.csv"});
}

// Root is not stopped by mode bits; a file-size limit stops the write half-way instead.
TEST_F(DocumentSaverTest, AWriteCutShortByAFileSizeLimitLeavesTheOldFileIntact) {
  const std::string old(100, 'o');
  const std::string path = folder_.write("July.csv", old);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going past RLIMIT_FSIZE normally raises SIGXFSZ, which ends the process; ignoring the signal
  // makes the write fail with EFBIG instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // 16 bytes is less than kCsv's length, so the write is cut off part-way.
  limited.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  answerOk(path);
  const auto rejection = rejected(save(options({{"extension", "csv"}})));
  // The limit and the signal disposition are restored before any assertion, because a failing
  // ASSERT returns early and would leave the whole test process limited.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(rejection.code, "E_WRITE");
  ASSERT_TRUE(rejection.error.has_value());
  EXPECT_EQ(rejection.error->code, EFBIG);
  EXPECT_EQ(rejection.message, rejection.error->localizedDescription);
  // The destination still holds its old 100 bytes: the cut-short write did not reach it.
  EXPECT_EQ(TempFolder::read(path), old);
}

TEST_F(DocumentSaverTest, TheConfirmedNameIsHeldToTheAllowedExtension) {
  struct Case {
    const char* typed;
    const char* extension;
    const char* written;
  };
  // The extension is appended unless the typed name already ends with it in any case, so "d.txt"
  // gets ".csv" added, not swapped. An extension that names no type leaves the name as typed, and
  // an empty or missing one means json.
  const Case cases[] = {
      {"a", "csv", "a.csv"},
      {"b.CSV", "csv", "b.CSV"},
      {"c.csv", "CSV", "c.csv"},
      {"d.txt", "csv", "d.txt.csv"},
      {"e.csv", "../x", "e.csv"},     // no type: the name stays as typed
      {"f", "../x", "f"},
      {"g.json", "", "g.json"},       // the default extension
      {"h", 0, "h.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    answerOk(folder_.file(c.typed));
    Value more = Value::object();
    // A null extension leaves the key out, so the default applies.
    if (c.extension) more["extension"] = c.extension;
    const Value result = resolved(save(options(more)));
    EXPECT_EQ(result["path"], folder_.file(c.written));
    EXPECT_EQ(TempFolder::read(folder_.file(c.written)), kCsv);
  }
}

TEST_F(DocumentSaverTest, AnExistingFileNamedOnlyByTheAppendedExtensionIsReplacedOnlyWhenConfirmed) {
  const std::string held = folder_.write("July.csv", "old");
  const std::string typed = folder_.file("July");

  // Declined: the panel comes back in that folder with the held name; cancelled there.
  answerOk(typed, false);
  answerCancel();
  // "July" becomes "July.csv", which exists, and the declined replace shows the panel again; the
  // queued cancel answers that second panel.
  EXPECT_EQ(resolved(save(options({{"extension", "csv"}}))), nullptr);
  auto shown = presenter_->shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].nameFieldStringValue, "July.csv");
  EXPECT_EQ(shown[1].directory, folder_.path());
  EXPECT_EQ(TempFolder::read(held), "old");

  // No word on it is no confirmation either; the second panel takes another name.
  answerOk(typed);
  // The re-shown panel takes this answer, so the saved path is the new name with csv appended.
  answerOk(folder_.file("August"));
  EXPECT_EQ(resolved(save(options({{"extension", "csv"}})))["path"], folder_.file("August.csv"));
  EXPECT_EQ(TempFolder::read(held), "old");

  // Confirmed: replaced.
  answerOk(typed, true);
  EXPECT_EQ(resolved(save(options({{"extension", "csv"}})))["path"], held);
  EXPECT_EQ(TempFolder::read(held), kCsv);
}

}  // namespace
