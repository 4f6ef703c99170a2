/*
 * Tests the helpers that turn a Value from the page into a typed argument. Each helper returns the
 * converted value, or nullopt when the Value is the wrong kind or does not fit the target type.
 * Each test walks a table of inputs and checks the expected result, once per helper or integer
 * type. Each failure message prints the offending input's dump.
 */
#include "runtime/arguments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace runtime {
namespace {

// NaN and the infinities are numbers to Value, yet every numeric helper is expected to refuse
// them.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// A string passes only as a string, so "12" never becomes a number. A number passes only when it
// is finite. Booleans, null, arrays and objects yield neither a string nor a number.
TEST(ArgumentsTest, StringAndFiniteNumber) {
  struct Case {
    Value value;
    std::optional<std::string> string;
    std::optional<double> number;
  };
  // The unsigned maximum comes back as the nearest double. That double is 2^64, since a double
  // cannot hold 2^64 − 1 exactly.
  const Case cases[] = {
      {"text", "text", std::nullopt},
      {"", "", std::nullopt},
      {"12", "12", std::nullopt},
      {12, std::nullopt, 12.0},
      {-0.5, std::nullopt, -0.5},
      {std::uint64_t{18446744073709551615u}, std::nullopt, 18446744073709551615.0},
      {kNaN, std::nullopt, std::nullopt},
      {kInfinity, std::nullopt, std::nullopt},
      {-kInfinity, std::nullopt, std::nullopt},
      {true, std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt},
      {Value::array({"a"}), std::nullopt, std::nullopt},
      {Value::object(), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stringArgument(c.value), c.string) << c.value.dump();
    EXPECT_EQ(finiteNumberArgument(c.value), c.number) << c.value.dump();
  }
}

// The fraction is cut toward zero first, and only then is the whole part checked against the
// type's range. So -2.9 becomes -2, which int32 and int64 hold but uint32 does not. And
// 2147483647.99 becomes the int32 maximum and fits, while 2147483648 is one past it.
TEST(ArgumentsTest, IntegerDropsTheFractionTowardZeroWithinTheTypesRange) {
  struct Case {
    Value value;
    std::optional<std::int32_t> int32;
    std::optional<std::int64_t> int64;
    std::optional<std::uint32_t> uint32;
  };
  // Near each edge: -2147483648.5 cuts to the int32 minimum, while -2147483649 falls below it.
  // 4294967295.5 cuts to the uint32 maximum, and 4294967296 is one past it. 2^63, as an integer or
  // a double, exceeds int64, while -2^63 is exactly its minimum.
  const Case cases[] = {
      {7, 7, 7, 7u},
      {2.9, 2, 2, 2u},
      {-2.9, -2, -2, std::nullopt},
      {-0.9, 0, 0, 0u},  // the whole part is zero, which every type holds
      {-1, -1, -1, std::nullopt},
      {2147483647, 2147483647, 2147483647, 2147483647u},
      {2147483647.99, 2147483647, 2147483647, 2147483647u},
      {2147483648, std::nullopt, 2147483648, 2147483648u},
      {2147483648.0, std::nullopt, 2147483648, 2147483648u},
      {-2147483648.5, -2147483647 - 1, -2147483648, std::nullopt},
      {-2147483649.0, std::nullopt, -2147483649, std::nullopt},
      {4294967295.5, std::nullopt, 4294967295, 4294967295u},
      {4294967296, std::nullopt, 4294967296, std::nullopt},
      {std::numeric_limits<std::int64_t>::min(), std::nullopt, std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {std::uint64_t{9223372036854775808u}, std::nullopt, std::nullopt, std::nullopt},
      {9223372036854775808.0, std::nullopt, std::nullopt, std::nullopt},  // 2^63, just past int64
      {-9223372036854775808.0, std::nullopt, std::numeric_limits<std::int64_t>::min(), std::nullopt},
      {1e300, std::nullopt, std::nullopt, std::nullopt},
      {kNaN, std::nullopt, std::nullopt, std::nullopt},
      {kInfinity, std::nullopt, std::nullopt, std::nullopt},
      {-kInfinity, std::nullopt, std::nullopt, std::nullopt},
      {"3", std::nullopt, std::nullopt, std::nullopt},
      {true, std::nullopt, std::nullopt, std::nullopt},
      {nullptr, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(integerArgument<std::int32_t>(c.value), c.int32) << c.value.dump();
    EXPECT_EQ(integerArgument<std::int64_t>(c.value), c.int64) << c.value.dump();
    EXPECT_EQ(integerArgument<std::uint32_t>(c.value), c.uint32) << c.value.dump();
  }
  // Given as an integer, the uint64 maximum converts exactly. Written as a double, it becomes
  // 2^64, one past the type's range, so it is refused.
  EXPECT_EQ(integerArgument<std::uint64_t>(Value(18446744073709551615u)), 18446744073709551615u);
  EXPECT_EQ(integerArgument<std::uint64_t>(Value(18446744073709551615.0)), std::nullopt);  // rounds to 2^64
}

// Any object, even an empty one, is a dictionary. An array passes as strings only if every element
// is a string. So an empty array gives an empty vector, while a single number, null or nested
// array refuses the whole array.
TEST(ArgumentsTest, DictionaryAndArrayOfStrings) {
  struct Case {
    Value value;
    bool dictionary;
    std::optional<std::vector<std::string>> strings;
  };
  const Case cases[] = {
      {Value{{"a", 1}}, true, std::nullopt},
      {Value::object(), true, std::nullopt},
      {Value::array({"a", "b"}), false, std::vector<std::string>{"a", "b"}},
      {Value::array(), false, std::vector<std::string>{}},
      {Value::array({"a", 1}), false, std::nullopt},
      {Value::array({"a", nullptr}), false, std::nullopt},
      {Value::array({Value::array({"a"})}), false, std::nullopt},
      {"a", false, std::nullopt},
      {nullptr, false, std::nullopt},
      {3, false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto dictionary = dictionaryArgument(c.value);
    EXPECT_EQ(dictionary.has_value(), c.dictionary) << c.value.dump();
    if (dictionary) {
      // A dictionary that is accepted comes back equal to its input, not reshaped.
      EXPECT_EQ(*dictionary, c.value);
    }
    EXPECT_EQ(stringArrayArgument(c.value), c.strings) << c.value.dump();
  }
}

}  // namespace
}  // namespace runtime
