#include "platform/base/unnamed_file_leftovers.h"

#include "platform/base/unnamed_file.h"
#include "tests/unit/platform/base/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace platform {
namespace {

using tn::testing::TempFolder;

// Plays a file system without O_TMPFILE (some network shares, FAT) for as long as it lives.
int refusingUnnamed(const char*, int, mode_t) {
  errno = EOPNOTSUPP;
  return -1;
}

struct RefusedUnnamedFiles {
  RefusedUnnamedFiles() { setOpenUnnamedFunctionForTesting(&refusingUnnamed); }
  ~RefusedUnnamedFiles() { setOpenUnnamedFunctionForTesting(nullptr); }
};

// The one name in folder that starts with prefix, or "" when there is none or more than one.
std::string onlyNameStartingWith(const std::string& folder, const std::string& prefix) {
  std::string found;
  for (const auto& name : TempFolder::entries(folder)) {
    if (name.rfind(prefix, 0) != 0) continue;
    if (!found.empty()) return "";
    found = name;
  }
  return found;
}

// Only the exact hidden names of an unnamed file are removed, and only those that no one holds;
// the user's own dot-files stay, however close their names come.
TEST(UnnamedFileLeftoversTest, RemovesOnlyOurHiddenNamesThatNoOneHolds) {
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {".tn-unnamed-Ab12Cd", true},
      {".TallyNest.AI-linux-1.4.2.deb.tn-x9Y8z7", true},
      {".export.csv.tn-000000", true},
      {".tn-unnamed-Ab12C", false},    // five characters
      {".tn-unnamed-Ab12Cde", false},  // seven
      {".tn-unnamed-Ab-2Cd", false},   // not a letter or digit
      {"..tn-Ab12Cd", false},          // no name before the mark
      {"export.csv.tn-Ab12Cd", false},  // not hidden
      {".export.csv.Ab12Cd", false},   // no mark: a user's dot-file could be named so
      {".profile.backup", false},
      {".bashrc", false},
      {".tn-unnamed-", false},
  };
  TempFolder folder;
  std::set<std::string> kept;
  for (const auto& c : cases) {
    folder.write(c.name, "left");
    if (!c.removed) kept.insert(c.name);
  }
  // A folder of such a name is no leftover either.
  ASSERT_EQ(::mkdir(folder.file(".tn-unnamed-Folder").c_str(), 0700), 0);
  kept.insert(".tn-unnamed-Folder");

  removeUnnamedFileLeftovers(folder.path());

  EXPECT_EQ(TempFolder::entries(folder.path()), kept);
}

// Where O_TMPFILE is refused, the file is a hidden one that its own description holds while it
// is written: a removal of leftovers meanwhile keeps it, and putting it in place leaves nothing.
TEST(UnnamedFileLeftoversTest, AHiddenFileBeingWrittenIsKept) {
  TempFolder folder;
  RefusedUnnamedFiles refused;
  auto file = UnnamedFile::create(folder.path(), 0644);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->writeAll("first half", 10));
  const std::string hidden = onlyNameStartingWith(folder.path(), ".tn-unnamed-");
  ASSERT_TRUE(isUnnamedFileHiddenName(hidden)) << hidden;

  removeUnnamedFileLeftovers(folder.path());
  EXPECT_EQ(TempFolder::entries(folder.path()), std::set<std::string>{hidden});

  ASSERT_TRUE(file->writeAll(", second", 8));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->replace(folder.file("image.deb")));
  EXPECT_EQ(TempFolder::read(folder.file("image.deb")), "first half, second");
  EXPECT_EQ(TempFolder::entries(folder.path()), std::set<std::string>{"image.deb"});
}

// A program that ends mid-write, on a file system without O_TMPFILE: while it runs its hidden file
// is kept, as is any other file an open description of another process holds; once it has ended,
// the next removal takes the file it left, as it takes one that no one has held for long.
TEST(UnnamedFileLeftoversTest, AProgramThatEndedMidWriteLeavesAFileThatIsThenRemoved) {
  TempFolder folder;
  const std::string stale = ".tn-unnamed-Stale1";
  folder.write(stale, "left long ago");
  const std::string lockedByHand = ".notes.txt.tn-Held01";
  folder.write(lockedByHand, "held");

  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The program being ended: it writes half a download, and another file's open description
    // holds that file as an unnamed file's would; then it ends without closing anything.
    ::close(toParent[0]);
    ::close(toChild[1]);
    RefusedUnnamedFiles refused;
    auto file = UnnamedFile::create(folder.path(), 0644);
    const int other = ::open(folder.file(lockedByHand).c_str(), O_RDWR | O_CLOEXEC);
    const bool ready =
        file && file->writeAll("half of it", 10) && other >= 0 && holdWhileWritten(other) == WriteHold::Held;
    const char answer = ready ? 'y' : 'n';
    if (::write(toParent[1], &answer, 1) != 1) ::_exit(1);
    char go;
    while (::read(toChild[0], &go, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  char answer = 0;
  ASSERT_EQ(::read(toParent[0], &answer, 1), 1);
  ::close(toParent[0]);
  ASSERT_EQ(answer, 'y');
  // The child's hidden file is the one name beside the two the test wrote.
  std::set<std::string> written = TempFolder::entries(folder.path());
  written.erase(stale);
  written.erase(lockedByHand);
  ASSERT_EQ(written.size(), 1u);
  const std::string childs = *written.begin();
  ASSERT_TRUE(isUnnamedFileHiddenName(childs)) << childs;

  removeUnnamedFileLeftovers(folder.path());
  EXPECT_EQ(TempFolder::entries(folder.path()), (std::set<std::string>{childs, lockedByHand}));

  // The program ends: its descriptions close, and their locks with them.
  ::close(toChild[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(TempFolder::read(folder.file(childs)), "half of it");

  removeUnnamedFileLeftovers(folder.path());
  EXPECT_EQ(TempFolder::entries(folder.path()), std::set<std::string>{});
}

}  // namespace
}  // namespace platform
