/*
 * Checks how the hero video view turns a source string into a URL to play. tn_resolveURL first
 * looks a name up in a resources bundle built over a temporary folder and otherwise takes the
 * source as a path or URL. tn_isRemoteSrc says which sources count as remote. The fixture builds
 * the folder and bundle before each test and removes them afterwards.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <fstream>

#include "platform/base/bundle.h"
#include "views/hero_video/tn_hero_video_view.h"

namespace {

namespace fs = std::filesystem;

// A resources folder with intro.mp4, intro.mov and clips/intro.mp4.
class HeroVideoResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* made = g_dir_make_tmp("tn-hero-resolve-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    folder_ = made;
    g_free(made);
    fs::create_directories(folder_ / "clips");
    // intro has both a .mp4 and a .mov file. The bare name "intro" is expected to resolve to the
    // .mp4.
    for (const char* name : {"intro.mp4", "intro.mov", "clips/intro.mp4"}) std::ofstream(folder_ / name) << "x";
    // The folder is not canonicalized, so fileURL builds expected URLs from the same string the
    // bundle was given.
    resources_ = platform::Bundle::atPath(folder_.string());
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::optional<platform::URL> resolve(const std::optional<std::string>& src) const {
    return TNHeroVideoView::tn_resolveURL(src, resources_);
  }
  std::string fileURL(const std::string& relative) const {
    return platform::URL::fileURLWithPath((folder_ / relative).string())->absoluteString();
  }
  fs::path folder_;
  std::shared_ptr<platform::Bundle> resources_;
};

// A bare name gains .mp4, a name with an extension is kept as is, and subfolder names work. An
// absolute path becomes a file URL, and file and web URLs pass through. Missing names, an empty
// source and no source give no URL.
TEST_F(HeroVideoResolveTest, SourcesResolveByTheirForm) {
  struct Case {
    std::optional<std::string> src;
    std::optional<std::string> expected;  // none: no URL
  };
  const Case cases[] = {
      {"intro", fileURL("intro.mp4")},
      {"intro.mov", fileURL("intro.mov")},
      {"clips/intro.mp4", fileURL("clips/intro.mp4")},
      {"clips/intro", fileURL("clips/intro.mp4")},
      {"/abs/path.mp4", "file:///abs/path.mp4"},
      {"file:///srv/video/loop.mp4", "file:///srv/video/loop.mp4"},
      {"http://127.0.0.1:9/hero.mp4", "http://127.0.0.1:9/hero.mp4"},
      {"https://cdn.example.com/hero.mp4", "https://cdn.example.com/hero.mp4"},
      // Not a resource and no URL of its own: nothing to play.
      {"missing", std::nullopt},
      {"missing.mp4", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      // A resource name may not climb out of the resources folder.
      {"../intro", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src.value_or("(none)"));
    const auto url = resolve(c.src);
    if (!c.expected) {
      // The message is evaluated only on failure, which is when a URL came back.
      EXPECT_FALSE(url.has_value()) << url->absoluteString();
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->absoluteString(), *c.expected);
    }
  }
}

// Resolution gives a URL whose scheme reads "http" in lower case. Even so, tn_isRemoteSrc, which
// is given the original text, does not count it as remote.
TEST_F(HeroVideoResolveTest, CapitalSchemesGoThroughTheResourceLookupAndAreNotRemote) {
  // "HTTP://" is not read as an address: no resource has that name, so it is parsed as a URL.
  const auto url = resolve("HTTP://127.0.0.1:9/hero.mp4");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "http");
  EXPECT_FALSE(TNHeroVideoView::tn_isRemoteSrc("HTTP://127.0.0.1:9/hero.mp4"));
}

// Only the exact lower-case http and https prefixes count as remote. An empty source and no source
// are not remote.
TEST(HeroVideoRemoteTest, OnlyLowerCaseHttpAndHttpsAreRemote) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"http://host/v.mp4", true}, {"https://host/v.mp4", true}, {"HTTP://host/v.mp4", false},
      {"Https://host/v.mp4", false}, {"file:///v.mp4", false},   {"/v.mp4", false},
      {"intro", false},             {"", false},                 {std::nullopt, false},
  };
  for (const auto& [src, remote] : cases) {
    EXPECT_EQ(TNHeroVideoView::tn_isRemoteSrc(src), remote) << src.value_or("(none)");
  }
}

}  // namespace
