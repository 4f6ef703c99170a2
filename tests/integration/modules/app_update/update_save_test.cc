// Saving a finished download: moved in place on one file system, copied across two, and never a
// half-written or missing image at the destination.

#include "modules/app_update/update_save.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/file_manager.h"
#include "platform/base/glib_ptr.h"
#include "tests/unit/platform/base/temp_folder.h"

namespace {

// g_mkdtemp fills in XXXXXX in place, so it needs a writable copy ending in a null byte; the
// result is an empty string if the folder cannot be made.
std::string makeFolder(const char* parent) {
  const std::string pattern = std::string(parent) + "/tn-save-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  return g_mkdtemp(path.data()) ? std::string(path.data()) : std::string();
}

void write(const std::string& path, const std::string& text) {
  ASSERT_TRUE(g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), nullptr));
}

// Sorted so that comparisons do not depend on directory order; a folder that cannot be opened
// gives an empty list.
std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) names.emplace_back(name);
    g_dir_close(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Device id of path, or 0 if stat fails; two folders on one file system report the same id.
dev_t deviceOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

class UpdateSaveTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Removes every folder made through folder(), even after a failed test, and ignores the
    // results.
    for (const auto& folder : folders_) (void)platform::FileManager::defaultManager().remove(folder);
  }
  std::string folder(const char* parent) {
    folders_.push_back(makeFolder(parent));
    return folders_.back();
  }
  std::vector<std::string> folders_;
};

TEST_F(UpdateSaveTest, OnOneFileSystemTheFileIsMovedAndReplacesTheOlderOne) {
  const std::string root = folder(g_get_tmp_dir());
  const std::string temporary = root + "/download";
  const std::string destination = root + "/Downloads/image.dmg";
  write(temporary, "new image");
  ASSERT_TRUE(TNSaveDownloadedFile(temporary, destination));  // the folder is made
  EXPECT_EQ(tn::testing::TempFolder::read(destination), "new image");
  // "<missing>" shows that the temporary file was moved away, not copied.
  EXPECT_EQ(tn::testing::TempFolder::read(temporary), "<missing>");
  write(temporary, "newer image");
  ASSERT_TRUE(TNSaveDownloadedFile(temporary, destination));
  EXPECT_EQ(tn::testing::TempFolder::read(destination), "newer image");
  EXPECT_EQ(entries(root + "/Downloads"), std::vector<std::string>{"image.dmg"});
  struct stat info {};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  // The saved image must end up with permission bits 0644.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(UpdateSaveTest, AcrossFileSystemsTheFileIsCopied) {
  const std::string source = folder("/dev/shm");
  const std::string target = folder(g_get_tmp_dir());
  // /dev/shm is tried as a separate file system; if it is missing or on the same device, copying
  // across file systems cannot be tested here.
  if (source.empty() || deviceOf(source) == deviceOf(target)) GTEST_SKIP() << "no second file system to copy across";
  const std::string temporary = source + "/download";
  // A little over 3 MiB, so the copy is of a file of some size rather than a few bytes.
  const std::string image(3 * 1024 * 1024 + 5, 'x');
  write(temporary, image);
  write(target + "/image.dmg", "older image");
  ASSERT_TRUE(TNSaveDownloadedFile(temporary, target + "/image.dmg"));
  EXPECT_EQ(tn::testing::TempFolder::read(target + "/image.dmg"), image);
  // The older image is replaced, and no temporary copy is left beside it.
  EXPECT_EQ(entries(target), std::vector<std::string>{"image.dmg"});
}

TEST_F(UpdateSaveTest, AFailedSaveLeavesWhatWasThereAndNoHiddenFile) {
  const std::string root = folder(g_get_tmp_dir());
  const std::string temporary = root + "/download";
  write(temporary, "new image");
  // A folder with something in it where the image would go; a missing temporary file.
  ASSERT_EQ(g_mkdir_with_parents((root + "/Downloads/image.dmg").c_str(), 0755), 0);
  write(root + "/Downloads/image.dmg/kept", "kept");
  const auto saved = TNSaveDownloadedFile(temporary, root + "/Downloads/image.dmg");
  ASSERT_FALSE(saved);
  // The failure is reported in the POSIX error domain.
  EXPECT_EQ(saved.error().domain, platform::kPosixErrorDomain);
  EXPECT_EQ(tn::testing::TempFolder::read(root + "/Downloads/image.dmg/kept"), "kept");
  // Only the blocking folder remains, with no hidden file left by the failed save.
  EXPECT_EQ(entries(root + "/Downloads"), std::vector<std::string>{"image.dmg"});

  write(root + "/Downloads/other.dmg", "older image");
  // A missing source fails without touching the existing other.dmg.
  EXPECT_FALSE(TNSaveDownloadedFile(root + "/absent", root + "/Downloads/other.dmg"));
  EXPECT_EQ(tn::testing::TempFolder::read(root + "/Downloads/other.dmg"), "older image");
  EXPECT_EQ(entries(root + "/Downloads"), (std::vector<std::string>{"image.dmg", "other.dmg"}));
}

}  // namespace
