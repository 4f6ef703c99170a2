// The byte-level pieces of the loopback listener: header-end detection, UTF-8 checking, the
// time-out delay, and the module's registration.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "modules/loopback_oauth/callback_request.h"
#include "modules/loopback_oauth/tn_loopback_oauth.h"
#include "runtime/module_registry.h"

namespace loopback_oauth {
namespace {

// Views the string's bytes as unsigned bytes without copying, so the span borrows the caller's
// storage and is only valid while that text lives; every caller here passes a literal.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The table pins down what counts as a finished header: a CR LF CR LF or LF LF pair anywhere in
// the data, once at least four bytes are present. For example, "ab\n\n" has four bytes ending in
// LF LF and is complete, while "\n\n" and "a\n\n" hold LF LF and are not. "\r\r\n\n" counts
// through its LF LF, and "\n\r\n\r" holds neither pair.
TEST(LoopbackHeaderTerminator, FindsCrLfCrLfOrLfLfAnywhereInFourBytesOrMore) {
  struct Case {
    std::string_view data;
    bool complete;
  };
  for (const Case& c : std::vector<Case>{
           {"", false},
           {"\n\n", false},
           {"\r\n\r", false},
           {"a\n\n", false},  // three bytes never count
           {"\r\n\r\n", true},
           {"ab\n\n", true},
           {"\n\nab", true},
           {"GET / HTTP/1.1\r\nHost: x\r\n\r\nbody", true},
           {"GET / HTTP/1.1\r\n\n", true},  // CR LF LF holds LF LF
           {"GET / HTTP/1.1\r\nHost: x\r\n", false},
           {"\r\r\n\n", true},
           {"\n\r\n\r", false},
       }) {
    // Printing the case escapes control bytes, so a failure names the exact input that this
    // iteration checked.
    SCOPED_TRACE(testing::PrintToString(std::string(c.data)));
    EXPECT_EQ(TNDataContainsHeaderTerminator(bytesOf(c.data)), c.complete);
  }
}

TEST(LoopbackUTF8, AcceptsWellFormedTextOnly) {
  struct Case {
    std::string_view data;
    bool valid;
  };
  using namespace std::string_view_literals;
  // The sv suffix on the NUL case keeps the bytes after the NUL; a plain literal turned into a
  // string_view would end at the NUL, so the case would not test an embedded NUL.
  for (const Case& c : std::vector<Case>{
           {"plain ascii", true},
           {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
           {"nul\0inside"sv, true},
           {"\xC3", false},              // truncated
           {"\xC3\x28", false},          // bad continuation
           {"\xC0\xAF", false},          // overlong
           {"\xE0\x80\xAF", false},      // overlong
           {"\xED\xA0\x80", false},      // surrogate
           {"\xF4\x90\x80\x80", false},  // past U+10FFFF
           {"\xFF", false},
           {"\x80", false},
       }) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.data)));
    EXPECT_EQ(isValidUTF8(bytesOf(c.data)), c.valid);
  }
}

TEST(LoopbackWaitDelay, BelowOneMillisecondIsOneAndPastTheRangeIsTheLongest) {
  using std::chrono::nanoseconds;
  const auto longest = nanoseconds::max();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double timeoutMs;
    nanoseconds delay;
  };
  for (const Case& c : std::vector<Case>{
           {0, nanoseconds(1'000'000)},
           {-5, nanoseconds(1'000'000)},
           {0.5, nanoseconds(1'000'000)},
           {0.999, nanoseconds(1'000'000)},
           {1, nanoseconds(1'000'000)},
           {1.5, nanoseconds(1'500'000)},
           {1500, nanoseconds(1'500'000'000)},
           {120000, nanoseconds(120'000'000'000)},
           {std::nan(""), nanoseconds(1'000'000)},
           {-inf, nanoseconds(1'000'000)},
           {inf, longest},
           {1e300, longest},
           {9.3e12, longest},
           {9.2e12, nanoseconds(9'200'000'000'000'000'000)},
       }) {
    SCOPED_TRACE(c.timeoutMs);
    EXPECT_EQ(waitDelayForTimeout(c.timeoutMs), c.delay);
  }
}

// Looks the module up by name in the shared registry, so the test passes only if loading this
// binary registered it. It checks each method's argument count, and the final size check rules out
// extra methods.
TEST(LoopbackModule, RegistersItsFourMethodsAtLoad) {
  const auto descriptor = runtime::ModuleRegistry::shared().descriptor("TNLoopbackOAuth");
  ASSERT_TRUE(descriptor);
  struct Method {
    const char* name;
    std::size_t arguments;
  };
  for (const Method& m : {Method{"start", 1}, {"waitForCallback", 1}, {"stop", 0}, {"getRandomBytes", 1}}) {
    SCOPED_TRACE(m.name);
    const auto* method = descriptor->method(m.name);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->argumentCount, m.arguments);
  }
  EXPECT_EQ(descriptor->methods.size(), 4u);
}

}  // namespace
}  // namespace loopback_oauth
