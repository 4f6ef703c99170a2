/*
 * Tests the diagnostic log helpers. formatMessage fills printf-style placeholders with argument
 * strings that are already described, describeArgument turns values of many kinds into text, and
 * fileLine prefixes a message with a UTC timestamp and ends it with a newline. A local Frame type
 * with a free describe function checks that describeArgument also reaches descriptions found by
 * argument-dependent lookup, including through optional and shared_ptr. The last test only takes
 * addresses of TNDiag instantiations, so it checks that they compile with a noexcept signature.
 */
#include "app/tn_diag.h"

#include <gtest/gtest.h>

#include <ctime>

namespace shelltest {

// A type of the shell's own with a description found by argument-dependent lookup.
struct Frame {
  int x, y, width, height;
};
// Found by argument-dependent lookup because it lives in Frame's namespace; it produces the
// nested-brace form the window log lines also use.
std::string describe(const Frame& f) {
  return "{{" + std::to_string(f.x) + ", " + std::to_string(f.y) + "}, {" + std::to_string(f.width) + ", " +
         std::to_string(f.height) + "}}";
}

}  // namespace shelltest

namespace tn::diag {
namespace {

// Wraps formatMessage so each case's braced argument list can be passed as a vector.
std::string format(std::string_view text, std::vector<std::string> arguments) {
  return formatMessage(text, arguments);
}

TEST(TNDiagFormatTest, PlaceholdersTakeArgumentsInOrder) {
  struct Case {
    const char* format;
    std::vector<std::string> arguments;
    const char* expected;
  };
  // Arguments are substituted in order whatever the conversion letter, and widths and flags such
  // as %5d and %-3lu are dropped rather than applied.
  const Case cases[] = {
      {"plain text", {}, "plain text"},
      {"", {}, ""},
      {"url=%@ visible=%d count=%lu", {"file:///x", "1", "3"}, "url=file:///x visible=1 count=3"},
      {"%@%@", {"a", "b"}, "ab"},
      {"100%% done", {}, "100% done"},
      {"%ld %zu %u %i %s %5d %-3lu", {"1", "2", "3", "4", "5", "6", "7"}, "1 2 3 4 5 6 7"},
      // An argument holding a percent sign is not read as a format.
      {"name=%@", {"%d%@"}, "name=%d%@"},
      // Placeholders without arguments stay as written; extra arguments are ignored.
      {"a=%@ b=%d", {"1"}, "a=1 b=%d"},
      {"a=%@", {"1", "2", "3"}, "a=1"},
      {"%lu", {}, "%lu"},
      // Not placeholders: kept as written.
      {"trailing %", {}, "trailing %"},
      {"odd %y here", {"x"}, "odd %y here"},
      {"%l", {"x"}, "%l"},
      {"multi\nline %@", {"a\nb"}, "multi\nline a\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(format(c.format, c.arguments), c.expected);
  }
}

TEST(TNDiagFormatTest, DescribesArgumentsByType) {
  const char* nullText = nullptr;
  const std::shared_ptr<std::string> noObject;
  const auto object = std::make_shared<std::string>("obj");
  const std::optional<int> noNumber;
  int value = 7;
  int* noPointer = nullptr;

  EXPECT_EQ(describeArgument("literal"), "literal");
  EXPECT_EQ(describeArgument(std::string("string")), "string");
  EXPECT_EQ(describeArgument(std::string_view("view")), "view");
  EXPECT_EQ(describeArgument(nullText), "(null)");
  EXPECT_EQ(describeArgument(nullptr), "(null)");
  EXPECT_EQ(describeArgument(true), "1");
  EXPECT_EQ(describeArgument(false), "0");
  EXPECT_EQ(describeArgument(-42), "-42");
  // The largest unsigned 64-bit value prints in full, without wrapping to a negative number.
  EXPECT_EQ(describeArgument(18446744073709551615ul), "18446744073709551615");
  // A double prints in its short form, 0.051, rather than with a fixed count of decimals.
  EXPECT_EQ(describeArgument(0.051), "0.051");
  EXPECT_EQ(describeArgument(noNumber), "(null)");
  EXPECT_EQ(describeArgument(std::optional<int>(5)), "5");
  EXPECT_EQ(describeArgument(noObject), "(null)");
  EXPECT_EQ(describeArgument(object), "obj");
  // Raw and owning pointers are described by what they point to, and null ones give (null).
  EXPECT_EQ(describeArgument(&value), "7");
  EXPECT_EQ(describeArgument(noPointer), "(null)");
  EXPECT_EQ(describeArgument(std::make_unique<int>(9)), "9");
}

TEST(TNDiagFormatTest, DescribesJsonUrlsAndErrors) {
  EXPECT_EQ(describeArgument(nlohmann::json("text")), "text");
  EXPECT_EQ(describeArgument(nlohmann::json(nullptr)), "(null)");
  EXPECT_EQ(describeArgument(nlohmann::json(3)), "3");
  // A JSON object is pretty-printed with two-space indentation, while a JSON string prints without
  // its quotes.
  EXPECT_EQ(describeArgument(nlohmann::json{{"error", "boom"}}), "{\n  \"error\": \"boom\"\n}");
  // Invalid UTF-8 inside a value must not throw out of the description.
  EXPECT_NO_THROW(describeArgument(nlohmann::json::array({std::string("\xff\xfe")})));

  // A URL keeps its percent-escapes.
  EXPECT_EQ(describeArgument(*platform::URL::parse("file:///a%20b")), "file:///a%20b");
  EXPECT_EQ(describeArgument(std::optional<platform::URL>()), "(null)");
  // An error reads as its domain, numeric code and quoted message.
  EXPECT_EQ(describeArgument(platform::Error{"POSIX", 2, "No such file or directory"}),
            "Error Domain=POSIX Code=2 \"No such file or directory\"");
}

TEST(TNDiagFormatTest, OwnTypesDescribeThemselves) {
  const shelltest::Frame frame{0, 25, 1920, 1055};
  EXPECT_EQ(describeArgument(frame), "{{0, 25}, {1920, 1055}}");
  EXPECT_EQ(describeArgument(std::optional<shelltest::Frame>(frame)), "{{0, 25}, {1920, 1055}}");
  EXPECT_EQ(describeArgument(std::optional<shelltest::Frame>()), "(null)");
  EXPECT_EQ(describeArgument(std::make_shared<shelltest::Frame>(frame)), "{{0, 25}, {1920, 1055}}");
}

TEST(TNDiagFormatTest, FileLineCarriesTheUtcDate) {
  std::tm utc{};
  utc.tm_year = 2026 - 1900;
  utc.tm_mon = 11;
  utc.tm_mday = 15;
  utc.tm_hour = 22;
  utc.tm_min = 32;
  utc.tm_sec = 58;
  // The extra 999 milliseconds must not show, because the stamp carries whole seconds only.
  const auto when = std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(999);
  struct Case {
    const char* message;
    const char* line;
  };
  // An empty message still keeps the space after the zone, and a multi-line message gets a single
  // newline at its very end.
  const Case cases[] = {
      {"launch ok", "2026-12-15 22:32:58 +0000 launch ok\n"},
      {"", "2026-12-15 22:32:58 +0000 \n"},
      {"{\n  a = 1;\n}", "2026-12-15 22:32:58 +0000 {\n  a = 1;\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(fileLine(c.message, when), c.line);
  }
}

TEST(TNDiagFormatTest, BuildStampAndCallShapes) {
  EXPECT_EQ(kTNBuildStamp, "TN-BUILD-20260802-C");
  // A call with no arguments, and one with several of mixed types, both instantiate.
  [[maybe_unused]] void (*noArguments)(std::string_view) noexcept = &TNDiag<>;
  [[maybe_unused]] void (*mixed)(std::string_view, const bool&, const unsigned long&,
                                 const std::optional<shelltest::Frame>&) noexcept =
      &TNDiag<bool, unsigned long, std::optional<shelltest::Frame>>;
}

}  // namespace
}  // namespace tn::diag
