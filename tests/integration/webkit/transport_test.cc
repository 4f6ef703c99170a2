// Calls between the page and native modules through a real web view.
#include <gtest/gtest.h>

#include "runtime/event_emitter.h"
#include "runtime/notifications.h"
#include "runtime/runtime.h"
#include "runtime/webkit/webkit_transport.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/integration/webkit/test_echo_module.h"
#include "tests/support/main_loop.h"

namespace runtime::webkit::testing {
namespace {

// The fixture starts each test on the "basic" fixture folder and waits for the bundle-did-load
// notification, so every inPage call in a test body runs against a page that has loaded.
class TransportTest : public PageTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp stops the test before its body runs, so no test body runs unless
    // that notification arrived.
    PageTest::SetUp();
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
  }

  // Subscribes the page to the echo module's ticks (collected in window.ticks; the subscription is
  // window.sub) and waits until the module counts the listener.
  std::shared_ptr<EventEmitter> subscribeToTicks() {
    // The cast gives null when no module has that name or when it is not an EventEmitter. Every
    // failure below also returns null, so a caller's ASSERT_TRUE(module) stops the test at the
    // first step that went wrong.
    auto module = std::dynamic_pointer_cast<EventEmitter>(startedRuntime_->moduleForName("TNTestEcho"));
    if (!module) return nullptr;
    if (!inPage("const echo = TNRuntime.NativeModules.TNTestEcho;"
                "window.ticks = [];"
                "window.sub = new TNRuntime.NativeEventEmitter(echo).addListener('TNTestTick',"
                "  (body) => window.ticks.push(body.n));"
                "return true;")) {
      return nullptr;
    }
    // The page's addListener reaches the module asynchronously. Waiting for a count of exactly one
    // means a test that asks for ticks right after this returns does not race the registration.
    if (!tn::testing::runMainUntil([&] { return module->listenerCount() == 1; })) return nullptr;
    return module;
  }
};

// The array holds a function and undefined, and JSON has neither. Each arrives at echo as null and
// is resolved back as null in its place.
TEST_F(TransportTest, ValuesJSONCannotHoldCrossAsNull) {
  EXPECT_EQ(inPage("return await TNRuntime.NativeModules.TNTestEcho.echo([() => 1, undefined]);"),
            Value::array({nullptr, nullptr}));
}

TEST_F(TransportTest, ResolvedValuesReachThePageUnchanged) {
  const Value values[] = {
      nullptr, true, 0, -12.5, "text with \"quotes\", \\ and \u2028 line separator", Value::array({1, "two", nullptr}),
      Value{{"nested", Value{{"list", Value::array({Value::object()})}}}},
  };
  // Each value is written into the script as its JSON dump, so the page passes a literal of it.
  // value_or turns a missing answer into a string that matches none of the values, so it fails the
  // comparison instead of throwing.
  for (const auto& value : values) {
    SCOPED_TRACE(value.dump());
    const auto seen = inPage("return await TNRuntime.NativeModules.TNTestEcho.echo(" + value.dump() + ");");
    EXPECT_EQ(seen.value_or("(nothing)"), value);
  }
}

TEST_F(TransportTest, RejectionsArriveAsErrorsWithCodeMessageAndError) {
  // fail rejects with the given code and message and no platform error, so the error field must be
  // null. failWithError passes a platform::Error, which must reach the page with its domain and
  // its numeric code 7.
  const Value plain = rejectionOf("TNRuntime.NativeModules.TNTestEcho.fail('E_BUSY', 'Busy now')");
  EXPECT_EQ(plain["isError"], true);
  EXPECT_EQ(plain["code"], "E_BUSY");
  EXPECT_EQ(plain["message"], "Busy now");
  EXPECT_EQ(plain["error"], nullptr);

  const Value withError = rejectionOf("TNRuntime.NativeModules.TNTestEcho.failWithError()");
  EXPECT_EQ(withError["code"], "E_TEST_ERROR");
  ASSERT_TRUE(withError["error"].is_object()) << withError.dump();
  EXPECT_EQ(withError["error"].value("domain", ""), "TNTestDomain");
  EXPECT_EQ(withError["error"].value("code", 0), 7);
}

// The calls are an unknown module, an unknown method, three arguments to echo (which takes one
// value), a self-referencing object that cannot become JSON, and a BigInt. Each must reject with a
// non-empty string code rather than leave its promise pending.
TEST_F(TransportTest, CallsTheRuntimeCannotServeAreRejectedNotDropped) {
  const char* const calls[] = {
      "TNRuntime.NativeModules.TNNoSuchModule.anything()",
      "TNRuntime.NativeModules.TNTestEcho.noSuchMethod()",
      "TNRuntime.NativeModules.TNTestEcho.echo(1, 2, 3)",
      "TNRuntime.NativeModules.TNTestEcho.echo((() => { const o = {}; o.self = o; return o; })())",
      "TNRuntime.NativeModules.TNTestEcho.echo(1n)",
  };
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    const Value seen = rejectionOf(call);
    EXPECT_EQ(seen["isError"], true) << seen.dump();
    EXPECT_TRUE(seen["code"].is_string() && !seen["code"].get<std::string>().empty()) << seen.dump();
  }
}

// The cases are non-objects, null, an empty object, a missing method, an empty module name, a
// non-string module and args that are not a list. Each must get the E_INVALID_MESSAGE reply.
TEST_F(TransportTest, MalformedMessagesGetAnErrorReply) {
  // Straight to the message handler, past the runtime script's own checks.
  const char* const messages[] = {
      "'just a string'", "42", "null", "{}", "{module: 'TNTestEcho'}", "{module: '', method: 'echo'}",
      "{module: 7, method: 'echo', args: []}", "{module: 'TNTestEcho', method: 'echo', args: 'not a list'}",
  };
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    // The answer is JSON text, as the runtime script reads it.
    const auto reply = inPage("return JSON.parse(await window.webkit.messageHandlers.tallynest.postMessage(" +
                              std::string(message) + "));");
    // ASSERT rather than EXPECT, because the two lines after it dereference reply.
    ASSERT_TRUE(reply && reply->is_object());
    EXPECT_EQ((*reply)["ok"], false);
    EXPECT_EQ((*reply)["code"], "E_INVALID_MESSAGE");
  }
}

TEST_F(TransportTest, EventsFromNativeReachPageListenersInOrder) {
  // The first emit carries no body, and the listener records undefined as 'none'. The expected
  // list therefore shows both the bodiless and the bodied form, in the order they were enqueued.
  ASSERT_TRUE(inPage("window.got = []; window.sub = TNRuntime.DeviceEventEmitter.addListener("
                     "'TNImportDataRequested', (body) => window.got.push(body === undefined ? 'none' : body));"
                     "return true;"));
  startedRuntime_->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit,
                                 Value::array({"TNImportDataRequested"}));
  startedRuntime_->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit,
                                 Value::array({"TNImportDataRequested", Value{{"format", "csv"}}}));
  std::optional<Value> got;
  // Polls the page from the main loop until both entries are there; got keeps the last answer for
  // the comparison after the loop.
  ASSERT_TRUE(tn::testing::runMainUntil([&] {
    got = inPage("return window.got;");
    return got && got->size() == 2;
  }));
  EXPECT_EQ(*got, Value::array({"none", Value{{"format", "csv"}}}));

  // A removed listener hears nothing more.
  ASSERT_TRUE(inPage("window.sub.remove(); return true;"));
  startedRuntime_->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit,
                                 Value::array({"TNImportDataRequested"}));
  // The third emit is already enqueued; the page waits 50 ms, then reports its count, which must
  // still be 2.
  EXPECT_EQ(inPage("return await new Promise((r) => setTimeout(() => r(window.got.length), 50));"), Value(2));
}

TEST_F(TransportTest, ABurstLargerThanTheWaitingBoundReachesARunningPageWhole) {
  ASSERT_TRUE(inPage("window.burst = []; TNRuntime.DeviceEventEmitter.addListener("
                     "'TNBurst', (body) => window.burst.push(body.i)); return true;"));
  // Three times the bound on waiting calls, all enqueued before the main loop runs, so the
  // transport holds far more than that bound at once.
  const std::size_t count = WebKitTransport::kMaxWaitingCalls * 3;
  for (std::size_t i = 0; i < count; ++i) {
    startedRuntime_->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit,
                                   Value::array({"TNBurst", Value{{"i", i}}}));
  }
  std::optional<Value> got;
  ASSERT_TRUE(tn::testing::runMainUntil([&] {
    // every((n, at) => n === at) holds only if entry i carries index i, so any dropped, repeated
    // or swapped event turns the second element false.
    got = inPage("return [window.burst.length, window.burst.every((n, at) => n === at)];");
    return got && (*got)[0] == count;
  })) << (got ? got->dump() : "no answer");
  EXPECT_EQ((*got)[1], true) << "out of order";
}

// A turn with a few calls and one far over the size at which calls go as text to parse: the
// bodies arrive the same either way, whatever characters their strings hold.
TEST_F(TransportTest, EventBodiesArriveUnchangedInSmallAndLargeTurns) {
  const Value bodies[] = {
      Value{{"text", "single ' and double \" quotes"}},
      Value{{"text", "back\\slash, \\' and \\\\"}},
      Value{{"text", "line\nbreaks\r\u2028\u2029 and a tab\t"}},
      Value{{"text", "caf\u00e9 \u20ac \U0001F600"}},
      Value{{"text", std::string("nul \0 inside", 12)}},
      Value{{"text", "</script><!-- ')); throw 1; //"}},
      Value{{"list", Value::array({nullptr, true, -1.5, 1e300, Value::object()})}},
  };
  ASSERT_TRUE(inPage("window.seen = []; TNRuntime.DeviceEventEmitter.addListener("
                     "'TNOdd', (body) => window.seen.push(body)); return true;"));
  auto transport = webkitTransport();
  ASSERT_TRUE(transport);
  // fillers is kLiteralLimit / 200 + 1, so the filler strings alone pass the limit. For a limit of
  // 1000, that is 6 fillers of 200 characters, 1200 in all.
  const std::string filler(200, 'x');
  const std::size_t fillers = WebKitTransport::kLiteralLimit / filler.size() + 1;
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "large turn" : "small turn");
    ASSERT_TRUE(inPage("window.seen = []; return true;"));
    // The count is read before enqueuing. After the bodies arrive it must be exactly one higher,
    // so each turn, small or large, went to the page in a single evaluation.
    const std::size_t evaluations = transport->evaluationCount();
    for (const auto& body : bodies) {
      startedRuntime_->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit, Value::array({"TNOdd", body}));
    }
    // Fillers are added only in the large turn. No listener hears TNFiller, so window.seen still
    // holds only the odd bodies.
    for (std::size_t i = 0; large && i < fillers; ++i) {
      startedRuntime_->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit,
                                     Value::array({"TNFiller", filler}));
    }
    std::optional<Value> seen;
    ASSERT_TRUE(tn::testing::runMainUntil([&] {
      seen = inPage("return window.seen;");
      return seen && seen->size() == std::size(bodies);
    })) << (seen ? seen->dump() : "no answer");
    // Bodies are compared one by one, in enqueue order, against the Values they were built from.
    for (std::size_t i = 0; i < std::size(bodies); ++i) EXPECT_EQ((*seen)[i], bodies[i]) << bodies[i].dump();
    EXPECT_EQ(transport->evaluationCount(), evaluations + 1) << "one evaluation for the whole turn";
  }
}

TEST_F(TransportTest, NativeEventEmitterKeepsTheModuleListenerCount) {
  auto module = subscribeToTicks();
  ASSERT_TRUE(module);

  // tick sends {"n": 5} before it resolves, and the listener pushes body.n, so the page expects
  // [5].
  ASSERT_TRUE(inPage("await TNRuntime.NativeModules.TNTestEcho.tick(5); return true;"));
  std::optional<Value> ticks;
  ASSERT_TRUE(tn::testing::runMainUntil([&] {
    ticks = inPage("return window.ticks;");
    return ticks && !ticks->empty();
  }));
  EXPECT_EQ(*ticks, Value::array({5}));

  ASSERT_TRUE(inPage("window.sub.remove(); window.sub.remove(); return true;"));  // the second is a no-op
  // The count must return to zero after the first remove; the second remove must not push it below
  // zero or throw.
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return module->listenerCount() == 0; }));
}

// A module that sends an event and then resolves: the page has the event by the time its promise
// settles, in every call of a run.
TEST_F(TransportTest, AnEventSentBeforeAResolveReachesThePageFirst) {
  auto module = subscribeToTicks();
  ASSERT_TRUE(module);
  // Twenty calls in sequence. After each await, the newest tick must carry that call's n; any n
  // whose event had not yet arrived is collected in late.
  const auto late = inPage(
      "const late = [];"
      "for (let n = 0; n < 20; n++) {"
      "  await TNRuntime.NativeModules.TNTestEcho.tick(n);"
      "  if (window.ticks[window.ticks.length - 1] !== n) late.push(n);"
      "}"
      "return late;");
  EXPECT_EQ(late, Value::array()) << "calls whose promise settled before their event arrived";
  ASSERT_TRUE(inPage("window.sub.remove(); return true;"));
}

// Several threads of one module send events while the last of them to finish resolves the call:
// every event reaches the page before the answer, and each thread's events keep their order.
TEST_F(TransportTest, AnswersAndEventsFromSeveralThreadsReachThePageInOrder) {
  auto module = std::dynamic_pointer_cast<EventEmitter>(startedRuntime_->moduleForName("TNTestEcho"));
  ASSERT_TRUE(module);
  // The same subscription as subscribeToTicks, but each entry records [thread, n], so the order
  // can be checked per thread.
  ASSERT_TRUE(inPage("const echo = TNRuntime.NativeModules.TNTestEcho;"
                     "window.ticks = [];"
                     "window.sub = new TNRuntime.NativeEventEmitter(echo).addListener('TNTestTick',"
                     "  (body) => window.ticks.push([body.thread, body.n]));"
                     "return true;"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return module->listenerCount() == 1; }));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // fanOut(4, 500) sends 4 × 500 = 2000 ticks. next holds, for each thread, the n expected next,
    // so inOrder holds only if every thread's ticks arrive 0 to 499 in sequence. A length of 2000
    // when the promise settles means no tick came after the answer.
    const auto seen = inPage(
        "window.ticks = [];"
        "const sent = await TNRuntime.NativeModules.TNTestEcho.fanOut(4, 500);"
        "const next = [0, 0, 0, 0];"
        "const inOrder = window.ticks.every(([thread, n]) => n === next[thread]++);"
        "return [sent, window.ticks.length, inOrder];");
    EXPECT_EQ(seen, Value::array({2000, 2000, true}));
  }
  ASSERT_TRUE(inPage("window.sub.remove(); return true;"));
}

// As the runtime script sends them: strings of more than 64 Ki UTF-16 units cross before their
// call, as page-scheme bodies of 512 Ki units.
constexpr std::size_t kLong = 64 * 1024;
constexpr std::size_t kPiece = 512 * 1024;

// Long strings arrive whole, in their places, as UTF-8.
TEST_F(TransportTest, LongStringArgumentsArriveWholeInTheirPlaces) {
  // Builds unit repeated count times, reserving the whole size first.
  const auto repeat = [](const std::string& unit, std::size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
  };
  // The expected value goes through the same measured function the module uses, so strings over
  // 1000 bytes compare as {bytes, sha256}.
  const auto measured = [](const std::string& text) { return TestEchoModule::measured(Value(text)); };
  struct Case {
    const char* name;
    std::string expression;
    std::string expected;  // UTF-8
  };
  const std::string n = std::to_string(kLong);
  // kLong + 1 is one unit past the threshold. kPiece - 1 'd's put the emoji's two UTF-16 units at
  // positions kPiece - 1 and kPiece, across the first piece boundary. Each 'éC' repeat is 2 units
  // and 5 UTF-8 bytes, so kPiece / 2 + 7 repeats are kPiece + 14 units. kPiece × 20 + 3 units make
  // twenty full pieces and one of three units.
  const Case cases[] = {
      {"one unit over the limit", "'a'.repeat(" + std::to_string(kLong + 1) + ")", std::string(kLong + 1, 'a')},
      {"exactly one piece", "'b'.repeat(" + std::to_string(kPiece) + ")", std::string(kPiece, 'b')},
      {"one unit over a piece", "'c'.repeat(" + std::to_string(kPiece + 1) + ")", std::string(kPiece + 1, 'c')},
      {"a surrogate pair across a piece boundary", "'d'.repeat(" + std::to_string(kPiece - 1) + ") + '\\u{1F600}e'",
       std::string(kPiece - 1, 'd') + "\xF0\x9F\x98\x80" "e"},
      {"two- and three-byte text over two pieces", "'\\u00e9\\u20ac'.repeat(" + std::to_string(kPiece / 2 + 7) + ")",
       repeat("\xC3\xA9\xE2\x82\xAC", kPiece / 2 + 7)},
      {"a lone surrogate becomes U+FFFD", "'f'.repeat(" + n + ") + '\\ud800'", std::string(kLong, 'f') + "\xEF\xBF\xBD"},
      {"a NUL inside", "'g'.repeat(" + n + ") + '\\0h'", std::string(kLong, 'g') + std::string("\0h", 2)},
      {"more pieces than go unanswered at once", "'z'.repeat(" + std::to_string(kPiece * 20 + 3) + ")",
       std::string(kPiece * 20 + 3, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = inPage("return await TNRuntime.NativeModules.TNTestEcho.measure(" + c.expression + ");");
    EXPECT_EQ(seen.value_or("(nothing)"), measured(c.expected));
  }

  // Several in one call, among short values, nested in lists and objects, and a short string
  // with a lone surrogate beside them.
  const auto seen = inPage(
      "const a = 'x'.repeat(" + std::to_string(kPiece + 5) + "), b = 'y'.repeat(" + n + " + 1);"
      "return await TNRuntime.NativeModules.TNTestEcho.measure([{first: [a, 'short', b], second: {third: a}}, "
      "'\\udc00', 7]);");
  const Value x = measured(std::string(kPiece + 5, 'x'));
  const Value y = measured(std::string(kLong + 1, 'y'));
  EXPECT_EQ(seen.value_or("(nothing)"),
            Value::array({Value{{"first", Value::array({x, "short", y})}, {"second", Value{{"third", x}}}}, "\xEF\xBF\xBD", 7}));
}

// A call made while an earlier one's long string is still going out waits for it.
TEST_F(TransportTest, ACallDoesNotOvertakeOneWhoseLongStringIsStillGoingOut) {
  // The second call is made before the first one's 12 pieces have crossed, yet its promise must
  // settle after the first one's.
  const auto order = inPage(
      "const echo = TNRuntime.NativeModules.TNTestEcho, order = [];"
      "const first = echo.measure('x'.repeat(" + std::to_string(kPiece * 12) + ")).then(() => order.push('long'));"
      "const second = echo.echo('short').then(() => order.push('short'));"
      "await Promise.all([first, second]);"
      "return order;");
  EXPECT_EQ(order, Value::array({"long", "short"}));
}

// Bodies that come late for a call already made (the runtime script gave up waiting for them)
// are refused, and the next call's strings are its own.
TEST_F(TransportTest, LateBodiesOfACallAlreadyMadeAreRefused) {
  auto transport = webkitTransport();
  ASSERT_TRUE(transport);
  // late posts a stray body under call 1, using the transport's own secret header. It must get
  // status 400, and the next measure must report its own 'z' string, untouched by 'left over'.
  const auto seen = inPage(
      "const late = async (call) => (await fetch('/_tn/args/' + call + '/0/0/9', {method: 'POST',"
      "    headers: {'TN-Argument-Secret': '" + transport->argumentSecret() + "'}, body: 'left over'})).status;"
      "const echo = TNRuntime.NativeModules.TNTestEcho;"
      "const first = await echo.measure('y'.repeat(" + std::to_string(kLong + 1) + "));"
      "const refused = await late(1);"
      "const second = await echo.measure('z'.repeat(" + std::to_string(kLong + 1) + "));"
      "return [first, refused, second];");
  EXPECT_EQ(seen, Value::array({TestEchoModule::measured(Value(std::string(kLong + 1, 'y'))), 400,
                                TestEchoModule::measured(Value(std::string(kLong + 1, 'z')))}));
}

// A page that goes away while its long string is crossing: the call is dropped with its page,
// nothing of it is held, and the next page calls as before.
TEST_F(TransportTest, APageThatGoesAwayMidCallLeavesNothingBehind) {
  auto transport = webkitTransport();
  ASSERT_TRUE(transport);
  // The number of bundle loads seen so far, so that the wait below returns only on the load that
  // follows the reload.
  const std::size_t loads = seen(kBundleDidLoadNotification).size();
  // The measure of 40 pieces is not awaited. setTimeout(0) reloads the page while its pieces are
  // still crossing.
  ASSERT_TRUE(inPage("TNRuntime.NativeModules.TNTestEcho.measure('m'.repeat(" + std::to_string(kPiece * 40) + "));"
                     "setTimeout(() => location.reload(), 0); return true;"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return seen(kBundleDidLoadNotification).size() > loads; }));
  // Once the new page has loaded, the transport must hold no bytes of the dropped call. The next
  // call of kPiece + 1 ASCII characters must report that many bytes.
  EXPECT_EQ(transport->heldLongStringBytes(), 0u);
  EXPECT_EQ(inPage("return (await TNRuntime.NativeModules.TNTestEcho.measure('k'.repeat(" + std::to_string(kPiece + 1) +
                   "))).bytes;"),
            Value(kPiece + 1));
}

TEST_F(TransportTest, LinkingOpensWebLinksThroughTheWorkspaceAndRefusesOthers) {
  // openURL resolves here; as the expected value shows, rejectionOf reports a resolution as
  // {resolved: true}.
  EXPECT_EQ(rejectionOf("TNRuntime.Linking.openURL('https://example.com/help')"), (Value{{"resolved", true}}));
  EXPECT_EQ(workspace_->openedURLs(), std::vector<std::string>{"https://example.com/help"});

  // The file URL is refused, and the workspace's list still holds only the first URL.
  const Value refused = rejectionOf("TNRuntime.Linking.openURL('file:///etc/passwd')");
  EXPECT_EQ(refused["isError"], true) << refused.dump();
  EXPECT_EQ(workspace_->openedURLs().size(), 1u);
}

TEST_F(TransportTest, OpenURLEventsReachLinkingListeners) {
  ASSERT_TRUE(inPage("window.urls = []; TNRuntime.Linking.addEventListener('url', (e) => window.urls.push(e.url));"
                     "return true;"));
  // A 'url' event on the device emitter reaches Linking listeners as an object with a url field.
  startedRuntime_->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit,
                                 Value::array({"url", Value{{"url", "tallynest-ai://callback?code=1"}}}));
  std::optional<Value> urls;
  ASSERT_TRUE(tn::testing::runMainUntil([&] {
    urls = inPage("return window.urls;");
    return urls && !urls->empty();
  }));
  EXPECT_EQ(*urls, Value::array({"tallynest-ai://callback?code=1"}));
}

TEST_F(TransportTest, PageGetsOneGlobalWithTheAgreedShape) {
  // NativeModules.then must be undefined, because await treats any object with a then function as
  // a promise. Anything.anyMethod must be a function even though no such module exists. Only
  // tn-test-view, from TestViewManager, is defined as an element; tn-hero-video is not.
  const auto shape = inPage(
      "const g = TNRuntime;"
      "return {version: typeof g.version, register: typeof g.registerComponent,"
      " awaitableModules: typeof g.NativeModules.then, method: typeof g.NativeModules.Anything.anyMethod,"
      " emitter: typeof g.DeviceEventEmitter.addListener, perModule: typeof g.NativeEventEmitter,"
      " linking: [typeof g.Linking.openURL, typeof g.Linking.addEventListener],"
      " viewElement: customElements.get('tn-test-view') !== undefined,"
      " unregisteredElement: customElements.get('tn-hero-video') !== undefined, props: window.fixtureProps};");
  ASSERT_TRUE(shape);
  EXPECT_EQ(*shape, (Value{{"version", "string"}, {"register", "function"}, {"awaitableModules", "undefined"},
                           {"method", "function"}, {"emitter", "function"}, {"perModule", "function"},
                           {"linking", Value::array({"function", "function"})}, {"viewElement", true},
                           {"unregisteredElement", false},
                           {"props", Value{{"answer", 42}}}}));
}

}  // namespace
}  // namespace runtime::webkit::testing
