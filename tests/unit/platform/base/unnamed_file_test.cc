#include "platform/base/unnamed_file.h"

#include "tests/unit/platform/base/temp_folder.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform
