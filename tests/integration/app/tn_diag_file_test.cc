/*
 * Exercises tn::diag::logTo against a real file system, each test in a fresh temporary folder from
 * SetUp with the log path initially absent. Entries are read back with readFile and checked for
 * the UTC date prefix, the message kept byte for byte and earlier content kept. Other cases put a
 * symbolic link, a directory or a FIFO at the path and check that logTo leaves the link and its
 * target alone, still writes its standard-error line, and returns. The last case runs two helper
 * processes appending concurrently and checks every line is whole and in each writer's order.
 */
#include "app/tn_diag.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tn::diag {
namespace {

// With no multiline flag, ^ anchors at the string's start, so regex_search checks only the file's
// first line.
const std::regex kDatePrefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \+0000 )");

// A read failure yields "<missing>", so a comparison fails with a readable message instead of
// stopping the test.
std::string readFile(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return "<missing>";
  std::string text(contents, length);
  g_free(contents);
  return text;
}

// Each test gets its own folder; the log path inside it starts out absent.
class TNDiagFileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running; log_ is only a path, and no file is
  // made.
  void SetUp() override {
    gchar* made = g_dir_make_tmp("tn-diag-XXXXXX", nullptr);
    ASSERT_TRUE(made);
    folder_ = made;
    g_free(made);
    log_ = folder_ + "/tn-diag.log";
  }
  // Removes only the folder's direct children: rmdir covers the directory the unwritable-path test
  // makes, and unlink covers files, links and FIFOs; NOFOLLOW names a link itself, not its target.
  void TearDown() override {
    GFile* dir = g_file_new_for_path(folder_.c_str());
    GFileEnumerator* entries = g_file_enumerate_children(dir, G_FILE_ATTRIBUTE_STANDARD_NAME,
                                                         G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
    while (GFileInfo* info = entries ? g_file_enumerator_next_file(entries, nullptr, nullptr) : nullptr) {
      const std::string child = folder_ + "/" + g_file_info_get_name(info);
      if (::rmdir(child.c_str()) != 0) ::unlink(child.c_str());
      g_object_unref(info);
    }
    if (entries) g_object_unref(entries);
    g_object_unref(dir);
    ::rmdir(folder_.c_str());
  }

  // The entries of the folder other than the log itself (a leftover temporary file, say).
  std::vector<std::string> strayEntries() const {
    std::vector<std::string> names;
    if (GDir* dir = g_dir_open(folder_.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) {
        // "target" is skipped because the symbolic-link test creates it on purpose.
        if (std::string(name) != "tn-diag.log" && std::string(name) != "target") names.emplace_back(name);
      }
      g_dir_close(dir);
    }
    return names;
  }

  std::string folder_;
  std::string log_;
};

TEST_F(TNDiagFileTest, FirstCallCreatesTheFileWithOneLine) {
  logTo(log_.c_str(), "launch step=1");
  const std::string text = readFile(log_);
  EXPECT_TRUE(std::regex_search(text, kDatePrefix)) << text;
  EXPECT_TRUE(text.ends_with(" +0000 launch step=1\n")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_TRUE(strayEntries().empty());
}

TEST_F(TNDiagFileTest, EntriesAreAppendedNeverTruncated) {
  // The earlier line has no date prefix, so finding it unchanged first shows logTo appended rather
  // than rewrote.
  ASSERT_TRUE(g_file_set_contents(log_.c_str(), "from an earlier run\n", -1, nullptr));
  logTo(log_.c_str(), "second");
  logTo(log_.c_str(), "third");
  std::istringstream lines(readFile(log_));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "from an earlier run");
  std::getline(lines, line);
  EXPECT_TRUE(line.ends_with(" +0000 second")) << line;
  std::getline(lines, line);
  EXPECT_TRUE(line.ends_with(" +0000 third")) << line;
}

TEST_F(TNDiagFileTest, MessagesAreWrittenUnchanged) {
  struct Case {
    const char* message;
  };
  // An empty message, a multi-line one, printf-style specifiers and non-ASCII bytes; the file is
  // unlinked each round, so it holds only that entry, e.g. an empty message gives the prefix then
  // a newline.
  const Case cases[] = {{""}, {"{\n    error = boom;\n}"}, {"percent %d %@ stays"}, {"\xC3\xBC utf-8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ::unlink(log_.c_str());
    logTo(log_.c_str(), c.message);
    const std::string text = readFile(log_);
    std::smatch date;
    ASSERT_TRUE(std::regex_search(text, date, kDatePrefix)) << text;
    // Only the first line of a multi-line entry starts with the date.
    EXPECT_EQ(text.substr(date.length()), std::string(c.message) + "\n");
  }
}

TEST_F(TNDiagFileTest, SymbolicLinkAtThePathIsNotFollowed) {
  const std::string target = folder_ + "/target";
  ASSERT_TRUE(g_file_set_contents(target.c_str(), "precious\n", -1, nullptr));
  ASSERT_EQ(::symlink(target.c_str(), log_.c_str()), 0);
  logTo(log_.c_str(), "must not land in the target");
  EXPECT_EQ(readFile(target), "precious\n");
  struct stat info;
  // lstat, not stat, so this sees that the path is still a link.
  ASSERT_EQ(::lstat(log_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));

  // A dangling link is not followed to create its target either.
  ASSERT_EQ(::unlink(target.c_str()), 0);
  logTo(log_.c_str(), "must not create the target");
  EXPECT_FALSE(g_file_test(target.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(strayEntries().empty());
}

// Points standard error at a file while alive, so the console line can be read back.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path) {
    // dup keeps the original standard error, dup2 points descriptor 2 at the file, and the
    // temporary descriptor is closed; O_TRUNC starts each capture empty.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST_F(TNDiagFileTest, UnwritablePathStillWritesTheConsoleLine) {
  // Tests run as root, so a directory at the path stands in for a file that cannot be opened.
  ASSERT_EQ(::mkdir(log_.c_str(), 0700), 0);
  const std::string console = folder_ + "/console";
  {
    // The inner scope restores standard error before the file is read, so assertion output goes to
    // the real console.
    StderrToFile capture(console);
    logTo(log_.c_str(), "still logged");
  }
  // Only the tail is checked, since the text before the closing bracket is not fixed.
  EXPECT_TRUE(readFile(console).ends_with("] [TN-DIAG][TN-BUILD-20260802-C] still logged\n")) << readFile(console);
  ::unlink(console.c_str());
  EXPECT_TRUE(strayEntries().empty());
}

TEST_F(TNDiagFileTest, FifoAtThePathDoesNotBlock) {
  // A FIFO with no reader would block a plain open for writing forever.
  ASSERT_EQ(::mkfifo(log_.c_str(), 0600), 0);
  // No assertion is needed: returning at all is the check, as a blocking open would hang the test.
  logTo(log_.c_str(), "no reader");
  SUCCEED();
}

TEST_F(TNDiagFileTest, TwoProcessesAppendingKeepEveryEntryWhole) {
  constexpr int kEntries = 1000;
  // The "1000" count must match kEntries; silenced standard error drops each call's console line.
  GSubprocess* first = g_subprocess_new(G_SUBPROCESS_FLAGS_STDERR_SILENCE, nullptr, TN_DIAG_APPEND_HELPER,
                                        log_.c_str(), "1000", "A", nullptr);
  GSubprocess* second = g_subprocess_new(G_SUBPROCESS_FLAGS_STDERR_SILENCE, nullptr, TN_DIAG_APPEND_HELPER,
                                         log_.c_str(), "1000", "B", nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(g_subprocess_wait_check(first, nullptr, nullptr));
  EXPECT_TRUE(g_subprocess_wait_check(second, nullptr, nullptr));
  g_object_unref(first);
  g_object_unref(second);

  // A line such as "A 7 " followed by 300 A's must match whole, so a torn or interleaved write
  // breaks the date or the run of letters.
  const std::regex entry(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \+0000 ([AB]) (\d+) ([AB]{300})$)");
  std::map<std::string, int> nextIndex{{"A", 0}, {"B", 0}};
  std::istringstream lines(readFile(log_));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, entry)) << "line " << count << ": " << line;
    const std::string tag = match[1];
    EXPECT_EQ(match[3].str(), std::string(300, tag[0]));
    // Each process's entries appear in its own call order.
    EXPECT_EQ(std::stoi(match[2]), nextIndex[tag]++);
  }
  // Together with the per-tag order check, the total shows no entry was lost or written twice.
  EXPECT_EQ(count, 2 * kEntries);
  EXPECT_TRUE(strayEntries().empty());
}

}  // namespace
}  // namespace tn::diag
