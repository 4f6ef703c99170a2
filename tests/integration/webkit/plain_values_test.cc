// Plain data crosses from the page without a trip through JSON text; what arrives must be what
// JSON would have carried.
#include <gtest/gtest.h>

#include "runtime/notifications.h"
#include "tests/integration/webkit/page_harness.h"

namespace runtime::webkit::testing {
namespace {

// Each test waits for the bundle to load so TNTestEcho is callable from the page.
class PlainValuesTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  }
};

TEST_F(PlainValuesTest, ArgumentsArriveAsJSONWouldCarryThem) {
  struct Case {
    const char* expression;
    Value expected;
  };
  // Each expected value is what JSON.stringify gives. NaN, Infinity, undefined, functions and
  // holes become null in arrays and are dropped from objects, -0 becomes 0, a Date and toJSON use
  // their own results, and a Map or typed array keeps only its own enumerable keys.
  const Case cases[] = {
      {"'a\\u0000b'", std::string("a\0b", 3)},
      {"'\\u00e9\\u2026\\ud83d\\ude00'", "\u00e9\u2026\U0001F600"},
      {"2 ** 60", std::uint64_t{1} << 60},
      {"-5", -5},
      {"-0", 0},
      {"1.5", 1.5},
      {"1e21", 1e21},
      {"[NaN, Infinity, undefined, () => 1, , 3]", Value::array({nullptr, nullptr, nullptr, nullptr, nullptr, 3})},
      {"{a: undefined, b: () => 1, c: null, d: [[], {}]}", Value{{"c", nullptr}, {"d", Value::array({Value::array(), Value::object()})}}},
      {"Object.assign(Object.create(null), {k: 1})", Value{{"k", 1}}},
      {"new Date(0)", "1970-01-01T00:00:00.000Z"},
      {"{toJSON() { return 'mine'; }}", "mine"},
      {"new Map([[1, 2]])", Value::object()},
      {"[new Uint8Array([1, 2])]", Value::array({Value{{"0", 1}, {"1", 2}}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const auto seen = inPage(std::string("return await TNRuntime.NativeModules.TNTestEcho.echo(") + c.expression + ");");
    // A failed call compares as the string "(nothing)", which no case expects.
    EXPECT_EQ(seen.value_or("(nothing)"), c.expected);
  }
}

}  // namespace
}  // namespace runtime::webkit::testing
