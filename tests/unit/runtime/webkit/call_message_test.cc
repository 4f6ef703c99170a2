// Reading the calls the page posts: JSON text, with long strings that crossed before it.
#include "runtime/webkit/call_message.h"

#include <gtest/gtest.h>

namespace runtime::webkit {
namespace {

TEST(CallMessageTest, LongStringsTakeTheirPlacesInTheArguments) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> strings;
    Value args;  // null when the call is refused
  };
  const Value refused;
  const Case cases[] = {
      {"no long strings", R"(["M","m",[1,"two"]])", {}, Value::array({1, "two"})},
      {"top-level argument", R"(["M","m",[null,2],[[0]]])", {"LONG"}, Value::array({"LONG", 2})},
      {"nested in objects and lists", R"(["M","m",[{"a":[0,null],"b":null}],[[0,"a",1],[0,"b"]]])", {"one", "two"},
       Value::array({Value{{"a", Value::array({0, "one"})}, {"b", "two"}}})},
      {"strings of a call given up are left out", R"(["M","m",[null],[[0]]])", {"stale", "fresh"}, Value::array({"fresh"})},
      {"a call without holes drops what it did not ask for", R"(["M","m",[]])", {"stale"}, Value::array()},
      {"null arguments are none", R"(["M","m",null])", {}, Value::array()},
      {"more holes than strings", R"(["M","m",[null,null],[[0],[1]]])", {"one"}, refused},
      {"a hole where the page left a value", R"(["M","m",["kept"],[[0]]])", {"one"}, refused},
      {"a hole past the end of a list", R"(["M","m",[null],[[1]]])", {"one"}, refused},
      {"a hole under a missing key", R"(["M","m",[{}],[[0,"a"]]])", {"one"}, refused},
      {"a key step into a list", R"(["M","m",[null],[["0"]]])", {"one"}, refused},
      {"a negative index", R"(["M","m",[null],[[-1]]])", {"one"}, refused},
      {"an empty path", R"(["M","m",[null],[[]]])", {"one"}, refused},
      {"holes that are not a list", R"(["M","m",[null],{"0":[0]}])", {"one"}, refused},
      {"arguments that are not a list", R"(["M","m",{"a":1}])", {}, refused},
      {"an empty module name", R"(["","m",[]])", {}, refused},
      {"a method that is not a name", R"(["M",7,[]])", {}, refused},
      {"too few parts", R"(["M","m"])", {}, refused},
      {"too many parts", R"(["M","m",[],[],[]])", {}, refused},
      {"not JSON", R"(["M","m",[)", {}, refused},
      {"a lone surrogate escape", R"(["M","m",["\ud800"]])", {}, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto strings = c.strings;
    const auto call = callFromText(c.text, strings);
    EXPECT_TRUE(strings.empty()) << "the call takes every long string, whatever its fate";
    if (c.args.is_null()) {
      EXPECT_FALSE(call.has_value());
      continue;
    }
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->module, "M");
    EXPECT_EQ(call->method, "m");
    EXPECT_EQ(call->args, c.args);
  }
}

TEST(CallMessageTest, ALongStringIsMovedNotCopied) {
  std::vector<std::string> strings{std::string(1 << 20, 'x')};
  const char* const data = strings[0].data();
  const auto call = callFromText(R"(["M","m",[null],[[0]]])", strings);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->args[0].get_ref<const std::string&>().data(), data);
}

TEST(CallMessageTest, ACallWhoseStringsWereRefusedIsRefusedForTheSameReason) {
  std::vector<std::string> none;
  const auto refused = callFromText(R"(["M","m",[null],[[0]]])", none, "bound broken");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "bound broken");
  // A call without long strings of its own is not the one they were for.
  EXPECT_TRUE(callFromText(R"(["M","m",[1]])", none, "bound broken").has_value());
}

TEST(CallMessageTest, ObjectCallsNeedNamesAndAListOfArguments) {
  struct Case {
    Value message;
    bool accepted;
  };
  const Case cases[] = {
      {Value{{"module", "M"}, {"method", "m"}, {"args", Value::array({1})}}, true},
      {Value{{"module", "M"}, {"method", "m"}}, true},
      {Value{{"module", "M"}, {"method", "m"}, {"args", nullptr}}, true},
      {Value{{"module", "M"}, {"method", "m"}, {"args", "not a list"}}, false},
      {Value{{"module", ""}, {"method", "m"}}, false},
      {Value{{"module", 7}, {"method", "m"}}, false},
      {Value{{"method", "m"}}, false},
      {Value::array({"M", "m"}), false},
      {Value(42), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.dump());
    EXPECT_EQ(callFromObject(c.message).has_value(), c.accepted);
  }
}

}  // namespace
}  // namespace runtime::webkit
