/*
 * Tests PickedFiles, the paths granted to the page. A grant records an absolute path and media
 * type for a generation, and find looks a path up by its normalised spelling. clear drops every
 * grant and moves the generation on, so grants for the old generation are refused.
 */
#include "runtime/picked_files.h"

#include <gtest/gtest.h>

namespace {

using runtime::PickedFiles;

// Dot segments, doubled slashes, ".." and a trailing slash all normalise to the granted path. A
// percent-encoded path, a different case, the parent directory, a relative path and the empty path
// do not. A match reports the path as granted.
TEST(PickedFiles, AGrantedFileIsFoundUnderEverySpellingOfItsPathAndNoOtherIs) {
  PickedFiles picked;
  ASSERT_TRUE(picked.grant(picked.generation(), "/home/u/July statement.csv", "text/csv"));
  struct Case {
    const char* path;
    bool found;
  };
  const Case cases[] = {
      {"/home/u/July statement.csv", true},
      {"/home/u/./July statement.csv", true},
      {"/home//u/July statement.csv", true},
      {"/home/u/x/../July statement.csv", true},
      {"/home/u/July%20statement.csv", false},  // decoding is the caller's
      {"/home/u/july statement.csv", false},
      {"/home/u/July statement.csv/", true},
      {"/home/u", false},
      {"home/u/July statement.csv", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto file = picked.find(c.path);
    EXPECT_EQ(file.has_value(), c.found);
    if (file) {
      EXPECT_EQ(file->path, "/home/u/July statement.csv");
      EXPECT_EQ(file->mediaType, "text/csv");
    }
  }
}

// After clear, a grant made with the generation read beforehand fails, while one with the current
// generation succeeds.
TEST(PickedFiles, ClearingEndsEveryGrantAndRefusesGrantsForThePageBefore) {
  PickedFiles picked;
  const auto before = picked.generation();
  ASSERT_TRUE(picked.grant(before, "/a.csv", "text/csv"));
  picked.clear();
  EXPECT_FALSE(picked.find("/a.csv"));
  EXPECT_FALSE(picked.grant(before, "/b.csv", "text/csv"));
  EXPECT_FALSE(picked.find("/b.csv"));
  EXPECT_TRUE(picked.grant(picked.generation(), "/b.csv", "text/csv"));
  EXPECT_TRUE(picked.find("/b.csv"));
}

// A relative path is refused at grant time, so find never sees it.
TEST(PickedFiles, ARelativePathIsNeverGranted) {
  PickedFiles picked;
  EXPECT_FALSE(picked.grant(picked.generation(), "a.csv", "text/csv"));
  EXPECT_FALSE(picked.find("a.csv"));
}

}  // namespace
