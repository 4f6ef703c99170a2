// Reading the calls the page posts: JSON text, with long strings that crossed before it.
#include "runtime/webkit/call_message.h"

#include <gtest/gtest.h>

namespace runtime::webkit {
namespace {

// A source that hands out the strings of call 7 and refuses any other.
LongStringSource stringsOfCallSeven(std::vector<std::string> strings, std::vector<std::size_t>* asked = nullptr) {
  // The lambda keeps its own copy of the strings and is called with a call number and a count of
  // strings. It records each count before it checks anything, so a test can see that a lookup
  // happened even when the lookup is refused.
  return [strings = std::move(strings), asked](std::uint64_t call, std::size_t count)
             -> std::expected<std::vector<std::string>, std::string> {
    if (asked) asked->push_back(count);
    if (call != 7) return std::unexpected("not call 7");
    // The source itself refuses a count that differs from its strings. With two holes and one
    // string, the "more holes than strings" case is refused here.
    if (count != strings.size()) return std::unexpected("not that many");
    return strings;
  };
}

// Each text is either [module, method, args] or [module, method, args, holes, call number]. Each
// hole is a path of list indexes and object keys into args, and the holes are filled in order from
// the call's strings. For example, with holes [[0,"a",1],[0,"b"]] and strings "one" and "two",
// args[0]["a"][1] becomes "one" and args[0]["b"] becomes "two".
TEST(CallMessageTest, LongStringsTakeTheirPlacesInTheArguments) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> strings;
    Value args;  // null when the call is refused
  };
  // A default Value is null, and the loop reads null args as a refused call. For that reason an
  // accepted call with null arguments is written as an empty list in the "null arguments are none"
  // case.
  const Value refused;
  const Case cases[] = {
      {"no long strings", R"(["M","m",[1,"two"]])", {}, Value::array({1, "two"})},
      {"top-level argument", R"(["M","m",[null,2],[[0]],7])", {"LONG"}, Value::array({"LONG", 2})},
      {"nested in objects and lists", R"(["M","m",[{"a":[0,null],"b":null}],[[0,"a",1],[0,"b"]],7])", {"one", "two"},
       Value::array({Value{{"a", Value::array({0, "one"})}, {"b", "two"}}})},
      {"null arguments are none", R"(["M","m",null])", {}, Value::array()},
      {"the strings of another call", R"(["M","m",[null],[[0]],8])", {"one"}, refused},
      {"more holes than strings", R"(["M","m",[null,null],[[0],[1]],7])", {"one"}, refused},
      {"a hole where the page left a value", R"(["M","m",["kept"],[[0]],7])", {"one"}, refused},
      {"a hole past the end of a list", R"(["M","m",[null],[[1]],7])", {"one"}, refused},
      {"a hole under a missing key", R"(["M","m",[{}],[[0,"a"]],7])", {"one"}, refused},
      {"a key step into a list", R"(["M","m",[null],[["0"]],7])", {"one"}, refused},
      {"a negative index", R"(["M","m",[null],[[-1]],7])", {"one"}, refused},
      {"an empty path", R"(["M","m",[null],[[]],7])", {"one"}, refused},
      {"holes that are not a list", R"(["M","m",[null],{"0":[0]},7])", {"one"}, refused},
      {"no holes with a number", R"(["M","m",[],[],7])", {}, refused},
      {"holes without a number", R"(["M","m",[null],[[0]]])", {"one"}, refused},
      {"a number that is not one", R"(["M","m",[null],[[0]],-7])", {"one"}, refused},
      {"arguments that are not a list", R"(["M","m",{"a":1}])", {}, refused},
      {"an empty module name", R"(["","m",[]])", {}, refused},
      {"a method that is not a name", R"(["M",7,[]])", {}, refused},
      {"too few parts", R"(["M","m"])", {}, refused},
      {"too many parts", R"(["M","m",[],[],7,0])", {}, refused},
      {"not JSON", R"(["M","m",[)", {}, refused},
      {"a lone surrogate escape", R"(["M","m",["\ud800"]])", {}, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh source that holds only its own strings, so no case can see another
    // case's strings.
    const auto call = callFromText(c.text, stringsOfCallSeven(c.strings));
    if (c.args.is_null()) {
      EXPECT_FALSE(call.has_value());
      continue;
    }
    // On an unexpected refusal, the error text from parsing or from the source is printed.
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->module, "M");
    EXPECT_EQ(call->method, "m");
    EXPECT_EQ(call->args, c.args);
  }
}

// The source's own refusal text comes back unchanged as the call's error. Text with no holes and
// no call number never asks the source, so asked ends up holding only the 1 from the first call.
TEST(CallMessageTest, TheRefusalOfACallsStringsIsTheCallsAndACallWithoutStringsAsksForNone) {
  std::vector<std::size_t> asked;
  const auto refused = callFromText(R"(["M","m",[null],[[0]],8])", stringsOfCallSeven({"one"}, &asked));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "not call 7");
  EXPECT_TRUE(callFromText(R"(["M","m",[1]])", stringsOfCallSeven({}, &asked)).has_value());
  EXPECT_EQ(asked, std::vector<std::size_t>{1});
}

// The buffer address is taken before the move. If the argument's string still has the same address
// after parsing, the 1,048,576-byte buffer reached the argument without being copied.
TEST(CallMessageTest, ALongStringIsMovedNotCopied) {
  std::string text(1 << 20, 'x');
  const char* const data = text.data();
  const auto call = callFromText(R"(["M","m",[null],[[0]],7])", [&](std::uint64_t, std::size_t) {
    std::vector<std::string> strings;
    strings.push_back(std::move(text));
    return std::expected<std::vector<std::string>, std::string>(std::move(strings));
  });
  ASSERT_TRUE(call.has_value());
  // get_ref borrows the stored string, so data() is the argument's own buffer and not a copy.
  EXPECT_EQ(call->args[0].get_ref<const std::string&>().data(), data);
}

// In object form, module and method must be nonempty names and args must be a list. A missing args
// or a null args is accepted, while a plain array or a number is refused as a message.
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
    // The dumped JSON labels each case, because the cases have no names.
    SCOPED_TRACE(c.message.dump());
    EXPECT_EQ(callFromObject(c.message).has_value(), c.accepted);
  }
}

}  // namespace
}  // namespace runtime::webkit
