#include "platform/base/unnamed_file.h"

#include "tests/unit/platform/base/temp_folder.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>

namespace platform {
namespace {

using tn::testing::TempFolder;

// Written, then put at a path that is free, holds a file, or holds a folder that cannot be
// replaced: only the last fails, and then the folder is as it was.
TEST(UnnamedFileReplaceTest, PutsTheFileInPlaceWholeOrLeavesThePathAsItWas) {
  struct Case {
    const char* name;
    const char* before;  // a file's contents, "/" for a non-empty folder, null for nothing
    bool replaces;
  };
  const Case cases[] = {
      {"free path", nullptr, true},
      {"older file", "an older and longer version", true},
      {"folder", "/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string path = folder.file("export.csv");
    if (c.before && std::string(c.before) == "/") {
      ASSERT_EQ(g_mkdir(path.c_str(), 0700), 0);
      folder.write("export.csv/inside", "kept");
    } else if (c.before) {
      folder.write("export.csv", c.before);
    }
    auto file = UnnamedFile::create(folder.path(), 0644);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->writeAll("new", 3));
    ASSERT_TRUE(file->sync());

    const auto replaced = file->replace(path);
    EXPECT_EQ(replaced.has_value(), c.replaces);
    if (c.replaces) {
      EXPECT_EQ(TempFolder::read(path), "new");
    } else {
      ASSERT_FALSE(replaced);
      EXPECT_EQ(replaced.error().domain, kPosixErrorDomain);
      EXPECT_EQ(TempFolder::read(folder.file("export.csv/inside")), "kept");
    }
    EXPECT_EQ(TempFolder::entries(folder.path()), std::set<std::string>{"export.csv"});
  }
}

// The hash covers every piece written after it started, across a move, and only those.
TEST(UnnamedFileHashTest, HashesWhatIsWrittenFromThenOn) {
  TempFolder folder;
  auto file = UnnamedFile::create(folder.path(), 0600);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->writtenSha256(), std::nullopt);
  ASSERT_TRUE(file->writeAll("not hashed ", 11));
  file->hashWrittenBytes();
  ASSERT_TRUE(file->writeAll("first ", 6));
  UnnamedFile moved = std::move(*file);
  ASSERT_TRUE(moved.writeAll("second", 6));
  GCharPtr expected(g_compute_checksum_for_string(G_CHECKSUM_SHA256, "first second", -1));
  EXPECT_EQ(moved.writtenSha256(), std::string(expected.get()));
  EXPECT_EQ(moved.writtenSha256(), std::nullopt);
}

// BLAKE2b-512 likewise, beside the SHA-256 and independent of it: "abc" is the known test vector.
TEST(UnnamedFileHashTest, HashesWithBlake2b512FromThenOn) {
  TempFolder folder;
  auto file = UnnamedFile::create(folder.path(), 0600);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->writtenBlake2b512(), std::nullopt);
  ASSERT_TRUE(file->writeAll("not hashed", 10));
  file->hashWrittenBytesWithBlake2b512();
  ASSERT_TRUE(file->writeAll("a", 1));
  UnnamedFile moved = std::move(*file);
  ASSERT_TRUE(moved.writeAll("bc", 2));
  EXPECT_EQ(moved.writtenSha256(), std::nullopt);
  const auto digest = moved.writtenBlake2b512();
  ASSERT_TRUE(digest);
  std::string hex;
  for (const unsigned char byte : *digest) {
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 15];
  }
  EXPECT_EQ(hex,
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
  EXPECT_EQ(moved.writtenBlake2b512(), std::nullopt);
}

// Plays a folder whose every link attempt fails with refusedErrno.
int refusedErrno = 0;
int refusingLink(int, const char*, int, const char*, int) {
  errno = refusedErrno;
  return -1;
}

struct RefusedLinks {
  explicit RefusedLinks(int error) {
    refusedErrno = error;
    setLinkFunctionForTesting(&refusingLink);
  }
  ~RefusedLinks() { setLinkFunctionForTesting(nullptr); }
};

// A folder that takes no hard links (EPERM, EOPNOTSUPP) still gets the file, under a fresh name
// that replaces nothing and in place of an older file; any other failure to link is reported, and
// the folder is as it was.
TEST(UnnamedFileNoLinksTest, NamesTheFileThroughAHiddenCopyOnlyWhenLinksAreRefused) {
  struct Case {
    const char* name;
    int error;
    bool published;
  };
  const Case cases[] = {
      {"EPERM", EPERM, true},
      {"EOPNOTSUPP", EOPNOTSUPP, true},
      {"EACCES", EACCES, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    folder.write("image.deb", "older");
    RefusedLinks refused(c.error);

    auto fresh = UnnamedFile::create(folder.path(), 0640);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->writeAll("fresh bytes", 11));
    ASSERT_TRUE(fresh->sync());
    const auto named = fresh->giveName(folder.path(), "part-");
    auto replacing = UnnamedFile::create(folder.path(), 0640);
    ASSERT_TRUE(replacing);
    ASSERT_TRUE(replacing->writeAll("new", 3));
    ASSERT_TRUE(replacing->sync());
    const auto replaced = replacing->replace(folder.file("image.deb"));

    EXPECT_EQ(named.has_value(), c.published);
    EXPECT_EQ(replaced.has_value(), c.published);
    if (c.published) {
      ASSERT_TRUE(named);
      EXPECT_EQ(TempFolder::read(*named), "fresh bytes");
      GStatBuf status;
      ASSERT_EQ(g_stat(named->c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0640u);
      EXPECT_EQ(TempFolder::read(folder.file("image.deb")), "new");
    } else {
      ASSERT_FALSE(named);
      EXPECT_EQ(named.error().code, EACCES);
      ASSERT_FALSE(replaced);
      EXPECT_EQ(replaced.error().code, EACCES);
      EXPECT_EQ(TempFolder::read(folder.file("image.deb")), "older");
    }
    // Nothing hidden is left once the files are closed.
    fresh = std::unexpected(Error::fromErrno(0));
    replacing = std::unexpected(Error::fromErrno(0));
    if (c.published) {
      GCharPtr base(g_path_get_basename(named->c_str()));
      EXPECT_EQ(TempFolder::entries(folder.path()), (std::set<std::string>{base.get(), "image.deb"}));
    } else {
      EXPECT_EQ(TempFolder::entries(folder.path()), std::set<std::string>{"image.deb"});
    }
  }
}

// Named only where nothing is: with or without hard links, a file already at the path stays
// and the answer is EEXIST; the unnamed file then leaves nothing behind.
TEST(UnnamedFilePlaceTest, TakesAFreeNameAndNeverReplaces) {
  struct Case {
    const char* name;
    int linkError;  // 0: the folder takes hard links
    bool occupied;
  };
  const Case cases[] = {
      {"free, links", 0, false},
      {"occupied, links", 0, true},
      {"free, no links", EPERM, false},
      {"occupied, no links", EOPNOTSUPP, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    if (c.occupied) folder.write("log", "kept");
    std::optional<RefusedLinks> refused;
    if (c.linkError != 0) refused.emplace(c.linkError);
    {
      auto file = UnnamedFile::create(folder.path(), 0600);
      ASSERT_TRUE(file);
      ASSERT_TRUE(file->writeAll("new", 3));
      const auto placed = file->placeIfAbsent(folder.file("log"));
      EXPECT_EQ(placed.has_value(), !c.occupied);
      if (!placed) {
        EXPECT_EQ(placed.error().code, EEXIST);
      }
    }
    EXPECT_EQ(TempFolder::read(folder.file("log")), c.occupied ? "kept" : "new");
    EXPECT_EQ(TempFolder::entries(folder.path()), std::set<std::string>{"log"});
  }
}

}  // namespace
}  // namespace platform
