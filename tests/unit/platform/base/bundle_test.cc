/*
 * Checks how Bundle resolves resource files and Info.json values in one folder, in a front folder
 * overlaid on a base bundle, and in the process-wide main bundle. A fixture fills a temporary
 * folder with files before each test. The tests build a Bundle from that path and compare
 * pathForResource and urlForResource against the folder's own file paths. Info.json is written
 * between lookups, and the tests require later lookups to see the new contents.
 */
#include "platform/base/bundle.h"

#include "tests/unit/platform/base/temp_folder.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A bundle folder laid out as the build stages one.
class BundleTest : public ::testing::Test {
 protected:
  // The four names cover a plain name, a differently cased name, a file with no extension and a
  // name with a space, so lookups by name and type meet each shape.
  void SetUp() override {
    folder_.write("main.jsbundle", "// bundle");
    folder_.write("AppIcon.icns", "icon");
    folder_.write("README", "no extension");
    folder_.write("a b.txt", "space");
  }
  // Writes or replaces Info.json; it may be called after a Bundle has been made from the folder.
  void writeInfo(const std::string& text) { folder_.write("Info.json", text); }

  tn::testing::TempFolder folder_;
};

TEST_F(BundleTest, FindsResourcesThatExist) {
  const auto bundle = Bundle::atPath(folder_.path());
  struct Case {
    const char* name;
    const char* type;
    const char* file;  // null: none expected
  };
  // A null file means both the path and URL lookups must fail. That covers a wrong type, a missing
  // name, an empty name, and names that climb out with ".." or are absolute, so a lookup never
  // reaches outside the folder. "README" with an empty type finds the file with no extension.
  const Case cases[] = {
      {"main", "jsbundle", "main.jsbundle"},
      {"AppIcon", "icns", "AppIcon.icns"},
      {"README", "", "README"},
      {"a b", "txt", "a b.txt"},
      {"main", "js", nullptr},
      {"missing", "jsbundle", nullptr},
      {"", "", nullptr},
      {"../etc/passwd", "", nullptr},
      {"/etc/passwd", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "." + c.type);
    const auto path = bundle->pathForResource(c.name, c.type);
    const auto url = bundle->urlForResource(c.name, c.type);
    // A hit must agree in both forms: the URL is a file URL whose path equals the resolved file.
    if (c.file) {
      ASSERT_TRUE(path);
      EXPECT_EQ(*path, folder_.file(c.file));
      ASSERT_TRUE(url);
      EXPECT_TRUE(url->isFileURL());
      EXPECT_EQ(url->path(), folder_.file(c.file));
    } else {
      EXPECT_FALSE(path);
      EXPECT_FALSE(url);
    }
  }
}

// Each JSON type comes back unchanged. A key holding JSON null gives a present null value, which
// is distinct from the nullopt that a missing key gives.
TEST_F(BundleTest, InfoValuesOfAnyType) {
  writeInfo(R"({"CFBundleShortVersionString": "1.4.2", "CFBundleVersion": 142,
               "Flag": true, "List": [1, 2], "Nothing": null})");
  const auto bundle = Bundle::atPath(folder_.path());
  struct Case {
    const char* key;
    std::optional<nlohmann::json> expected;
  };
  const Case cases[] = {
      {"CFBundleShortVersionString", nlohmann::json("1.4.2")},
      {"CFBundleVersion", nlohmann::json(142)},
      {"Flag", nlohmann::json(true)},
      {"List", nlohmann::json::array({1, 2})},
      {"Nothing", nlohmann::json(nullptr)},
      {"Missing", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(bundle->infoValue(c.key), c.expected);
  }
}

// An absent file, empty or truncated text, non-JSON, a top-level array or string, and an object
// followed by trailing text all give no value. Only a whole document that is a JSON object yields
// keys.
TEST_F(BundleTest, MissingOrMalformedInfoGivesNone) {
  const auto bundle = Bundle::atPath(folder_.path());
  EXPECT_FALSE(bundle->infoValue("CFBundleVersion"));  // no Info.json yet
  for (const char* text : {"", "{", "not json", "[\"CFBundleVersion\"]", "\"CFBundleVersion\"",
                           "{\"CFBundleVersion\": \"1\"} trailing"}) {
    SCOPED_TRACE(text);
    writeInfo(text);
    EXPECT_FALSE(bundle->infoValue("CFBundleVersion"));
  }
}

// A development run's folder over the built resources: its own files win, what it lacks comes
// from below, and nothing leaves either folder.
TEST_F(BundleTest, AnOverlaidFolderWinsAndWhatItLacksComesFromBelow) {
  writeInfo(R"({"CFBundleShortVersionString": "1.4.2"})");
  tn::testing::TempFolder front;
  front.write("main.jsbundle", "// the bundle under work");
  front.write("extra.css", "css");
  const auto bundle = Bundle::overlaid(front.path(), *Bundle::atPath(folder_.path()));

  // The front folder comes first. resourcePath reports it, and resourceFolders lists it before the
  // base.
  EXPECT_EQ(bundle->resourcePath(), front.path());
  EXPECT_EQ(bundle->resourceFolders(), (std::vector<std::string>{front.path(), folder_.path()}));
  EXPECT_EQ(bundle->pathForResource("main", "jsbundle"), front.file("main.jsbundle"));
  EXPECT_EQ(bundle->pathForResource("extra", "css"), front.file("extra.css"));
  // AppIcon exists only in the base folder, so the lookup falls through to it.
  EXPECT_EQ(bundle->pathForResource("AppIcon", "icns"), folder_.file("AppIcon.icns"));
  EXPECT_FALSE(bundle->pathForResource("missing", "jsbundle"));
  // The escape is refused even with two folders to search.
  EXPECT_FALSE(bundle->pathForResource("../etc/passwd", ""));
  EXPECT_EQ(bundle->infoValue("CFBundleShortVersionString"), nlohmann::json("1.4.2"));

  // An Info.json written into the front folder after construction overrides the base value, so
  // Info lookups also search the front first and read at lookup time.
  front.write("Info.json", R"({"CFBundleShortVersionString": "9.9.9"})");
  EXPECT_EQ(bundle->infoValue("CFBundleShortVersionString"), nlohmann::json("9.9.9"));
}

TEST(BundleMainTest, BesideTheExecutableUnlessReplaced) {
  const auto original = Bundle::main();
  ASSERT_TRUE(original);
  // Test programs live in <build>/tests/, so the main bundle is <build>/share/tallynest.
  EXPECT_TRUE(original->resourcePath().ends_with("/share/tallynest")) << original->resourcePath();

  // A bundle for a nonexistent path can still be installed as main, so setMain does not check the
  // folder.
  const auto replacement = Bundle::atPath("/nonexistent");
  Bundle::setMain(replacement);
  EXPECT_EQ(Bundle::main(), replacement);
  // Passing null restores the default main bundle at its earlier path, leaving process-wide state
  // as the test found it for later tests.
  Bundle::setMain(nullptr);
  EXPECT_EQ(Bundle::main()->resourcePath(), original->resourcePath());
}

}  // namespace
}  // namespace platform
