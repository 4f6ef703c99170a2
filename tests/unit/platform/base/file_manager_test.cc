/*
 * Exercises FileManager against real files in a fresh TempFolder: existence checks through
 * symlinks, recursive removal, move and copy that replace their target, and the downloads-folder
 * setting. All but the last test use FileManager::defaultManager(). Each folder and everything
 * written into it is removed when the TempFolder goes out of scope. Failed calls return a result
 * that tests false and carries an Error, which is compared with Error::fromErrno(ENOENT) where the
 * cause is a missing path.
 */
#include "platform/base/file_manager.h"

#include "tests/unit/platform/base/temp_folder.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace platform {
namespace {

using tn::testing::TempFolder;

TEST(FileManagerTest, Exists) {
  TempFolder folder;
  auto& files = FileManager::defaultManager();
  const std::string file = folder.write("f", "x");
  ASSERT_EQ(::symlink("missing-target", folder.file("dangling").c_str()), 0);
  ASSERT_EQ(::symlink(file.c_str(), folder.file("link").c_str()), 0);
  EXPECT_TRUE(files.exists(file));
  EXPECT_TRUE(files.exists(folder.path()));
  // A link to an existing file counts as existing, just as the file does.
  EXPECT_TRUE(files.exists(folder.file("link")));
  EXPECT_FALSE(files.exists(folder.file("dangling")));
  EXPECT_FALSE(files.exists(folder.file("nothing")));
}

TEST(FileManagerTest, RemoveFilesLinksAndFolders) {
  TempFolder folder;
  auto& files = FileManager::defaultManager();
  const std::string target = folder.write("target", "kept");
  // Creates tree, tree/a and tree/a/b in one call; 0 means success.
  ASSERT_EQ(g_mkdir_with_parents(folder.file("tree/a/b").c_str(), 0700), 0);
  folder.write("tree/a/b/file", "x");
  // A link inside a removed folder goes, its target stays.
  ASSERT_EQ(::symlink(target.c_str(), folder.file("tree/a/link").c_str()), 0);

  // One remove takes the whole tree, including a file two levels down and the link inside it.
  EXPECT_TRUE(files.remove(folder.file("tree")));
  EXPECT_FALSE(files.exists(folder.file("tree")));
  // read would return "<missing>" if the link's target had been removed along with the link.
  EXPECT_EQ(TempFolder::read(target), "kept");

  EXPECT_TRUE(files.remove(target));
  EXPECT_FALSE(files.exists(target));

  // Removing a path that was never made fails, and the error is ENOENT.
  const auto missing = files.remove(folder.file("nothing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::fromErrno(ENOENT));
}

TEST(FileManagerTest, MoveRenamesAndReplaces) {
  TempFolder folder;
  auto& files = FileManager::defaultManager();
  const std::string from = folder.write("from", "new");
  const std::string to = folder.write("to", "old");
  // The move replaces the existing "to", so its old contents "old" are gone.
  ASSERT_TRUE(files.move(from, to));
  EXPECT_FALSE(files.exists(from));
  EXPECT_EQ(TempFolder::read(to), "new");

  // from no longer exists after the first move, so this one fails with ENOENT and leaves to as it
  // was.
  const auto missing = files.move(from, to);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::fromErrno(ENOENT));
  EXPECT_EQ(TempFolder::read(to), "new");
}

TEST(FileManagerTest, CopyKeepsTheSourceAndReplaces) {
  TempFolder folder;
  auto& files = FileManager::defaultManager();
  const std::string from = folder.write("from", "payload");
  const std::string to = folder.write("to", "an older and longer file");
  ASSERT_TRUE(files.copy(from, to));
  EXPECT_EQ(TempFolder::read(from), "payload");
  EXPECT_EQ(TempFolder::read(to), "payload");

  const auto missing = files.copy(folder.file("nothing"), to);
  ASSERT_FALSE(missing);
  // A failed copy is only required to carry a non-empty domain and description, not any particular
  // error code.
  EXPECT_FALSE(missing.error().domain.empty());
  EXPECT_FALSE(missing.error().localizedDescription.empty());
  EXPECT_EQ(TempFolder::read(to), "payload");
}

TEST(FileManagerTest, DownloadsDirectoryOverride) {
  FileManager files;
  files.setDownloadsDirectoryOverride("/srv/downloads");
  EXPECT_EQ(files.downloadsDirectories(), std::vector<std::string>{"/srv/downloads"});
  files.setDownloadsDirectoryOverride(std::nullopt);
  // Without the override: the XDG download folder when the session has one, else ~/Downloads.
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::string fallback = std::string(g_get_home_dir()) + "/Downloads";
  // A null or empty XDG answer both mean the session has none, so the expectation falls back to
  // $HOME/Downloads.
  EXPECT_EQ(files.downloadsDirectories(), std::vector<std::string>{xdg && *xdg ? xdg : fallback});
  // An empty override names no folder at all.
  files.setDownloadsDirectoryOverride("");
  EXPECT_TRUE(files.downloadsDirectories().empty());
  // Clears the override again before the manager goes away.
  files.setDownloadsDirectoryOverride(std::nullopt);
}

}  // namespace
}  // namespace platform
