// Messages that page code posts straight to the message handlers, past the runtime script: what
// reading one costs the host is bounded while it is read, however little it cost the page to send.
#include <gtest/gtest.h>

#include <string>

#include "runtime/notifications.h"
#include "runtime/webkit/js_value.h"
#include "runtime/webkit/page_host.h"
#include "runtime/webkit/webkit_transport.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/integration/webkit/test_echo_module.h"

namespace runtime::webkit::testing {
namespace {

// What the harness reads of the page's answer ({ok, code, message}) on top of the message itself.
constexpr std::uint64_t kAnswerValues = 16;
constexpr std::uint64_t kAnswerBytes = 1024;

class MessageBoundsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  }

  struct Posted {
    Value answer;
    ConversionWork work;
  };

  // Posts the message the expression makes to the named handler, and returns the answer the page
  // got (parsed) and the work the host's conversions did meanwhile.
  Posted post(const std::string& handler, const std::string& expression) {
    const ConversionWork before = conversionWorkSoFar();
    const auto answer = inPage("const message = (" + expression + ");" +
                               "return JSON.parse(await window.webkit.messageHandlers." + handler +
                               ".postMessage(message));");
    const ConversionWork after = conversionWorkSoFar();
    return Posted{answer.value_or(Value::object()), ConversionWork{after.values - before.values, after.bytes - before.bytes}};
  }
};

// Messages that cost the page little to make: a huge length with no elements, one array shared by
// itself doubling forty times over (2^40 slots once unfolded), one string of a MiB a hundred
// times. The engine's own hand-over of some of them takes its time before the host sees them,
// which is why the test counts the host's reading rather than timing it.
constexpr const char* kSparse = "(() => { const a = []; a.length = 4e6; return a; })()";
constexpr const char* kLessSparse = "(() => { const a = []; a.length = 1e6; return a; })()";
constexpr const char* kShared = "(() => { let x = [1]; for (let i = 0; i < 40; ++i) x = [x, x]; return x; })()";
constexpr const char* kSharedString = "(() => { const s = 'x'.repeat(1 << 20); return new Array(100).fill(s); })()";
constexpr const char* kDeep = "(() => { let x = []; for (let i = 0; i < 5000; ++i) x = [x]; return x; })()";
constexpr const char* kManyMembers =
    "Object.fromEntries(Array.from({length: 20000}, (_, i) => ['k' + i, i]))";

TEST_F(MessageBoundsTest, MessagesPastABoundAreRefusedBeforeTheWorkIsDone) {
  struct Case {
    const char* handler;
    std::string message;
    const char* bound;         // a word of the refusal's message
    std::uint64_t maxValues;   // values the host may read before it refuses
    std::uint64_t maxBytes;
  };
  const auto call = [](const char* module, const char* method, const char* args) {
    return std::string("{module: '") + module + "', method: '" + method + "', args: [" + args + "]}";
  };
  const auto host = [](const char* pad) { return std::string("{op: 'contentAppeared', pad: ") + pad + "}"; };
  const std::uint64_t values = kMessageBounds.values;
  const std::uint64_t bytes = kMessageBounds.bytes;
  const Case cases[] = {
      // The call that kept the main thread busy for seconds: refused on reading its length.
      {WebKitTransport::kMessageHandlerName, "{module: 'Linking', method: 'openURL', args: " + std::string(kSparse) + "}",
       "values", 16, 64},
      {WebKitTransport::kMessageHandlerName, call("TNTestEcho", "echo", kShared), "values", values + 16, 64},
      {WebKitTransport::kMessageHandlerName, call("TNTestEcho", "measure", kSharedString), "bytes", values, bytes + 64},
      {WebKitTransport::kMessageHandlerName, call("TNTestEcho", "echo", kDeep), "deep", kMessageBounds.depth + 16, 64},
      {WebKitTransport::kMessageHandlerName, call("TNTestEcho", "echo", kManyMembers), "values", 16, 64},
      {PageHost::kMessageHandlerName, host(kLessSparse), "values", 16, 64},
      {PageHost::kMessageHandlerName, host(kShared), "values", values + 16, 64},
      {PageHost::kMessageHandlerName, host(kSharedString), "bytes", values, bytes + 64},
      {PageHost::kMessageHandlerName, host(kDeep), "deep", kMessageBounds.depth + 16, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.handler) + " " + c.message);
    const Posted posted = post(c.handler, c.message);
    EXPECT_EQ(posted.answer.value("ok", true), false) << posted.answer.dump();
    EXPECT_EQ(posted.answer.value("code", ""), "E_INVALID_MESSAGE");
    EXPECT_NE(posted.answer.value("message", "").find(c.bound), std::string::npos) << posted.answer.dump();
    EXPECT_LE(posted.work.values, c.maxValues + kAnswerValues) << posted.answer.dump();
    EXPECT_LE(posted.work.bytes, c.maxBytes + kAnswerBytes) << posted.answer.dump();
  }
}

TEST_F(MessageBoundsTest, MessagesWithinTheBoundsArriveWhole) {
  // A long string as one value, a long list, and what JSON makes of the engine's other objects.
  const std::string sixteenMiB = "'y'.repeat(16 * 1024 * 1024)";
  const Posted longString = post(WebKitTransport::kMessageHandlerName,
                                 "{module: 'TNTestEcho', method: 'measure', args: [" + sixteenMiB + "]}");
  EXPECT_EQ(longString.answer.value("value", Value()),
            TestEchoModule::measured(Value(std::string(16 * 1024 * 1024, 'y'))));

  const Posted longList = post(WebKitTransport::kMessageHandlerName,
                               "{module: 'TNTestEcho', method: 'echo', args: [new Array(9000).fill(7)]}");
  const Value list = longList.answer.value("value", Value());
  ASSERT_TRUE(list.is_array()) << longList.answer.dump().substr(0, 200);
  EXPECT_EQ(list.size(), 9000u);

  // The engine hands a message over as plain data and Dates (a typed array as the object of its
  // elements); what JSON makes of those arrives.
  const Posted objects = post(WebKitTransport::kMessageHandlerName,
                              "{module: 'TNTestEcho', method: 'echo', args: [[new Date(0), new Map([[1, 2]]),"
                              " new Uint8Array([1, 2]), [, undefined, NaN, -0, 2 ** 60], {a: undefined, b: null}]]}");
  EXPECT_EQ(objects.answer.value("value", Value()),
            Value::array({"1970-01-01T00:00:00.000Z", Value::object(), Value{{"0", 1}, {"1", 2}},
                          Value::array({nullptr, nullptr, nullptr, 0, std::uint64_t{1} << 60}), Value{{"b", nullptr}}}));

  // The host channel reads its lifecycle messages as before.
  const Posted appeared = post(PageHost::kMessageHandlerName, "{op: 'contentAppeared'}");
  EXPECT_EQ(appeared.answer.value("ok", false), true) << appeared.answer.dump();
}

}  // namespace
}  // namespace runtime::webkit::testing
