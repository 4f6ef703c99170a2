/*
 * Checks that pageURLForBundle maps bundle URLs into the page scheme under host "app", using a
 * real temporary folder. File URLs inside the resources folder map by their relative path, with
 * spaces escaped and dot segments resolved. A URL already in the page scheme passes through
 * unchanged. URLs outside the folder, the folder itself, a sibling folder whose name starts with
 * the same text, web URLs and the public scheme all give errors.
 */
#include "runtime/webkit/page_url.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>

namespace runtime::webkit {
namespace {

TEST(PageURL, BundleURLsMapIntoThePageSchemeOnlyFromTheResourcesFolder) {
  char* made = g_dir_make_tmp("tn-page-url-XXXXXX", nullptr);
  ASSERT_NE(made, nullptr);
  // Canonicalizing resolves links in the temporary path, so every URL built below starts with the
  // same real folder string.
  const std::filesystem::path base = std::filesystem::canonical(made);
  g_free(made);
  const std::string folder = (base / "res").string();
  std::filesystem::create_directories(base / "res" / "sub");

  struct Case {
    std::string url;
    const char* expected;  // null: an error
  };
  const Case cases[] = {
      {platform::URL::fileURLWithPath(folder + "/main.jsbundle")->absoluteString(), "tallynest-app://app/main.jsbundle"},
      {platform::URL::fileURLWithPath(folder + "/sub/a b.js")->absoluteString(), "tallynest-app://app/sub/a%20b.js"},
      {platform::URL::fileURLWithPath(folder + "/sub/../main.jsbundle")->absoluteString(), "tallynest-app://app/main.jsbundle"},
      {"tallynest-app://app/main.jsbundle", "tallynest-app://app/main.jsbundle"},
      {platform::URL::fileURLWithPath(folder + "/../outside.js")->absoluteString(), nullptr},
      {platform::URL::fileURLWithPath(folder)->absoluteString(), nullptr},
      {platform::URL::fileURLWithPath(base.string() + "/res-other/main.jsbundle")->absoluteString(), nullptr},
      {"https://example.com/main.jsbundle", nullptr},
      {"tallynest://app/main.jsbundle", nullptr},  // the public scheme is never a page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = platform::URL::parse(c.url);
    ASSERT_TRUE(url);
    const auto mapped = pageURLForBundle(*url, folder);
    if (c.expected) {
      ASSERT_TRUE(mapped.has_value()) << mapped.error();
      EXPECT_EQ(*mapped, c.expected);
    } else {
      // The streamed message is built only when the expectation fails, which is when a mapped
      // value exists.
      EXPECT_FALSE(mapped.has_value()) << *mapped;
    }
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace runtime::webkit
