#include "runtime/webkit/resource_path.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace runtime::webkit {
namespace {

namespace fs = std::filesystem;

// A resources folder with a few files, a subfolder, and links that point in and out of it:
//   <tmp>/outside.txt
//   <tmp>/res/main.jsbundle, res/sub/a b.png, res/sub/%2e%2e
//   res/inner-link -> res/main.jsbundle, res/escape-link -> outside.txt, res/dir-link -> <tmp>
class ResourcePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* made = g_dir_make_tmp("tn-resource-path-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    base_ = fs::canonical(made);
    g_free(made);
    root_ = base_ / "res";
    fs::create_directories(root_ / "sub");
    write(base_ / "outside.txt");
    write(root_ / "main.jsbundle");
    write(root_ / "sub" / "a b.png");
    write(root_ / "sub" / "%2e%2e");
    fs::create_symlink(root_ / "main.jsbundle", root_ / "inner-link");
    fs::create_symlink(base_ / "outside.txt", root_ / "escape-link");
    fs::create_symlink(base_, root_ / "dir-link");
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const fs::path& path) { std::ofstream(path) << "x"; }

  fs::path base_;
  fs::path root_;
};

TEST_F(ResourcePathTest, ResolvesOnlyFilesInsideTheFolder) {
  struct Case {
    const char* request;
    const char* expected;  // relative to the folder; null: refused
  };
  const Case cases[] = {
      {"/main.jsbundle", "main.jsbundle"},
      {"//main.jsbundle", "main.jsbundle"},
      {"/sub/a%20b.png", "sub/a b.png"},
      {"/sub/a b.png", "sub/a b.png"},
      {"/sub/%252e%252e", "sub/%2e%2e"},   // decoded once: a plain file name, not a parent
      {"/inner-link", "main.jsbundle"},     // a link that stays inside is followed
      {"/", nullptr},
      {"", nullptr},
      {"main.jsbundle", nullptr},           // not absolute
      {"/sub", nullptr},                    // a folder is no file
      {"/missing.js", nullptr},
      {"/../outside.txt", nullptr},
      {"/sub/../main.jsbundle", nullptr},  // no dot segments at all, even harmless ones
      {"/./main.jsbundle", nullptr},
      {"/%2e%2e/outside.txt", nullptr},
      {"/%2E%2E/outside.txt", nullptr},
      {"/sub/%2e%2e%2f%2e%2e%2foutside.txt", nullptr},  // escaped slash
      {"/..%2foutside.txt", nullptr},
      {"/main.jsbundle%00.png", nullptr},  // escaped NUL
      {"/%zz", nullptr},                   // bad escape
      {"/escape-link", nullptr},
      {"/dir-link/outside.txt", nullptr},
      {"/dir-link/res/main.jsbundle", "main.jsbundle"},  // out and back in: the real path counts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto resolved = resolveResourcePath(root_.string(), c.request);
    if (c.expected) {
      ASSERT_TRUE(resolved.has_value());
      EXPECT_EQ(*resolved, (root_ / c.expected).string());
    } else {
      EXPECT_FALSE(resolved.has_value()) << *resolved;
    }
  }
}

TEST_F(ResourcePathTest, FolderBehindALinkStillServesItsFiles) {
  const fs::path linked = base_ / "linked-res";
  fs::create_symlink(root_, linked);
  EXPECT_EQ(resolveResourcePath(linked.string(), "/main.jsbundle"), (root_ / "main.jsbundle").string());
  EXPECT_FALSE(resolveResourcePath(linked.string(), "/../outside.txt").has_value());
}

TEST_F(ResourcePathTest, MissingOrEmptyFolderServesNothing) {
  EXPECT_FALSE(resolveResourcePath("", "/main.jsbundle").has_value());
  EXPECT_FALSE(resolveResourcePath((base_ / "nope").string(), "/main.jsbundle").has_value());
}

TEST(MimeTypeForResource, ScriptsAreJavaScriptOtherTypesComeFromTheName) {
  struct Case {
    const char* path;
    const char* mime;
  };
  const Case cases[] = {
      {"/r/main.jsbundle", "text/javascript"},
      {"/r/app.js", "text/javascript"},
      {"/r/mod.mjs", "text/javascript"},
      {"/r/index.html", "text/html"},
      {"/r/logo.png", "image/png"},
      {"/r/data.json", "application/json"},
      {"/r/style.css", "text/css"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mimeTypeForResource(c.path), c.mime);
  }
}

}  // namespace
}  // namespace runtime::webkit
