// What a page can make the host hold by sending bodies of long strings as the runtime script does
// (with its secret), past the script's own limits: the host's address space and resident memory,
// read from /proc/self/status (the web view's page runs in a process of its own, so these are
// the host's).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "runtime/notifications.h"
#include "runtime/runtime.h"
#include "runtime/webkit/webkit_transport.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/integration/webkit/test_echo_module.h"
#include "tests/support/main_loop.h"

namespace runtime::webkit::testing {
namespace {

constexpr long long kMiB = 1024 * 1024;

// A line of /proc/self/status ("VmSize", "VmRSS"), in bytes.
long long processStatus(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
  }
  ADD_FAILURE() << "no " << key << " in /proc/self/status";
  return 0;
}

class LongStringBoundsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
    transport_ = webkitTransport();
    ASSERT_TRUE(transport_);
  }

  // Runs body in the page as the runtime script would send bodies, with the page load's secret:
  // `send(call, string, offset, length, text)` gives {status, text} of the answer;
  // `sendAll(list)` sends a list of [call, string, offset, length, text] eight at a time and
  // counts the answers as {taken, refused: {status: count}, messages: [distinct refusal texts]};
  // `call(number, count)` posts the call of TNTestEcho.measure with `count` long strings of call
  // `number` straight to the call channel and gives the parsed answer.
  std::optional<Value> asRuntimeScript(const std::string& body) {
    return inPage(
        "const secret = '" + transport_->argumentSecret() + "';"
        "const send = async (call, string, offset, length, text) => {"
        "  const r = await fetch('/_tn/args/' + call + '/' + string + '/' + offset + '/' + length,"
        "                        {method: 'POST', headers: {'TN-Argument-Secret': secret}, body: text});"
        "  return {status: r.status, text: await r.text()};"
        "};"
        "const sendAll = async (list) => {"
        "  const counts = {taken: 0, refused: {}, messages: []};"
        "  for (let at = 0; at < list.length; at += 8) {"
        "    for (const r of await Promise.all(list.slice(at, at + 8).map((b) => send(...b)))) {"
        "      if (r.status === 204) { counts.taken++; continue; }"
        "      counts.refused[r.status] = (counts.refused[r.status] || 0) + 1;"
        "      if (!counts.messages.includes(r.text)) counts.messages.push(r.text);"
        "    }"
        "  }"
        "  return counts;"
        "};"
        "const call = async (number, count) => {"
        "  const holes = []; for (let i = 0; i < count; i++) holes.push([i]);"
        "  const text = JSON.stringify(['TNTestEcho', 'measure', holes.map(() => null), holes, number]);"
        "  return JSON.parse(await window.webkit.messageHandlers.tallynest.postMessage(text));"
        "};" +
        body);
  }

  std::shared_ptr<WebKitTransport> transport_;
};

// Announcing a string reserves nothing past the bound: 200 strings each announcing a billion
// units, then 200 calls in turn each announcing half the bound, one unit of each sent.
TEST_F(LongStringBoundsTest, AnnouncedLengthsReserveNoMoreThanTheBound) {
  const long long before = processStatus("VmSize");
  const std::size_t half = WebKitTransport::kMaxLongStringBytes / 2;
  const auto counts = asRuntimeScript(
      "const list = [];"
      "for (let i = 0; i < 200; i++) list.push([1, i, 0, 1e9, 'x']);"
      "for (let i = 0; i < 200; i++) list.push([2 + i, 0, 0, " + std::to_string(half) + ", 'x']);"
      "return await sendAll(list);");
  ASSERT_TRUE(counts);
  const long long grown = processStatus("VmSize") - before;
  EXPECT_LT(grown, static_cast<long long>(half) + 64 * kMiB) << "address space grown by " << grown / kMiB << " MiB; " << counts->dump();
  EXPECT_EQ((*counts)["refused"].value("400", 0), 200) << counts->dump();
  // The call whose strings were refused is refused; the last call finds its string incomplete.
  const auto answers = asRuntimeScript("return [await call(1, 1), await call(201, 1)];");
  ASSERT_TRUE(answers && answers->size() == 2);
  EXPECT_EQ((*answers)[0]["code"], "E_INVALID_MESSAGE") << answers->dump();
  EXPECT_EQ((*answers)[1]["code"], "E_INVALID_MESSAGE") << answers->dump();
}

// One string announced at one body's length, then the same body 400 times more over it and past
// it, and no call: the repeats are refused and nothing of them is held.
TEST_F(LongStringBoundsTest, BodiesOverOrPastTheAnnouncedLengthAreRefusedAndNotHeld) {
  const long long before = processStatus("VmRSS");
  const auto counts = asRuntimeScript(
      "const piece = 'p'.repeat(512 * 1024);"
      "const list = [[1, 0, 0, piece.length, piece]];"
      "for (let i = 0; i < 400; i++) list.push([1, 0, i % 2 ? 0 : piece.length, piece.length, piece]);"
      "return await sendAll(list);");
  ASSERT_TRUE(counts);
  const long long grown = processStatus("VmRSS") - before;
  EXPECT_LT(grown, 32 * kMiB) << "resident memory grown by " << grown / kMiB << " MiB";
  EXPECT_EQ((*counts)["taken"], 1) << counts->dump();
  EXPECT_EQ((*counts)["refused"].value("400", 0), 400) << counts->dump();
  EXPECT_LT(transport_->heldLongStringBytes(), 2 * kMiB);

  const auto answer = asRuntimeScript("return await call(1, 1);");
  ASSERT_TRUE(answer && answer->is_object());
  EXPECT_EQ((*answer)["code"], "E_INVALID_MESSAGE") << answer->dump();
  EXPECT_EQ(transport_->heldLongStringBytes(), 0u);
}

// One call's strings together hold at most the bound: strings of 32 MiB in bodies of 1 MiB,
// until past it; the rest is refused, and the call with them.
TEST_F(LongStringBoundsTest, OneCallsStringsTogetherAreBounded) {
  const long long before = processStatus("VmRSS");
  const std::size_t bound = WebKitTransport::kMaxLongStringBytes;
  const auto counts = asRuntimeScript(
      "const piece = 'q'.repeat(1024 * 1024), perString = 32;"
      "const list = [];"
      "for (let s = 0; s < " + std::to_string(bound / (32 * kMiB) + 2) + "; s++)"
      "  for (let i = 0; i < perString; i++) list.push([1, s, i * piece.length, perString * piece.length, piece]);"
      "return await sendAll(list);");
  ASSERT_TRUE(counts);
  const long long grown = processStatus("VmRSS") - before;
  EXPECT_LT(grown, static_cast<long long>(bound) + 32 * kMiB) << "resident memory grown by " << grown / kMiB << " MiB";
  EXPECT_LE(transport_->heldLongStringBytes(), bound);
  EXPECT_GT((*counts)["refused"].value("400", 0), 0) << counts->dump();
  ASSERT_EQ((*counts)["messages"].size(), 1u) << counts->dump();
  EXPECT_NE((*counts)["messages"][0].get<std::string>().find("256 MiB"), std::string::npos) << counts->dump();

  const auto answer = asRuntimeScript("return await call(1, 1);");
  ASSERT_TRUE(answer && answer->is_object());
  EXPECT_EQ((*answer)["code"], "E_INVALID_MESSAGE") << answer->dump();
  EXPECT_EQ(transport_->heldLongStringBytes(), 0u);
}

// A call whose long string arrived short of its announced length, or with a gap, is refused, not
// run with a truncated string; the next call, its string sent back to front, runs.
TEST_F(LongStringBoundsTest, ACallWhoseStringIsShortOrHasAGapIsRefused) {
  const auto answers = asRuntimeScript(
      "await send(1, 0, 0, 100000, 's'.repeat(70000));"
      "const short = await call(1, 1);"
      "await send(2, 0, 0, 100000, 's'.repeat(40000));"
      "await send(2, 0, 50000, 100000, 's'.repeat(50000));"
      "const gap = await call(2, 1);"
      "await send(3, 0, 50000, 100000, 'w'.repeat(50000));"
      "await send(3, 0, 0, 100000, 'w'.repeat(50000));"
      "return [short, gap, await call(3, 1)];");
  ASSERT_TRUE(answers && answers->size() == 3);
  EXPECT_EQ((*answers)[0]["code"], "E_INVALID_MESSAGE") << answers->dump();
  EXPECT_EQ((*answers)[1]["code"], "E_INVALID_MESSAGE") << answers->dump();
  EXPECT_EQ((*answers)[2]["value"], TestEchoModule::measured(Value(std::string(100000, 'w'))))
      << answers->dump();
}

// A body larger than the runtime script ever sends is refused.
TEST_F(LongStringBoundsTest, ABodyLargerThanAPieceIsRefused) {
  const auto answer = asRuntimeScript("return await send(1, 0, 0, 4 << 20, 'b'.repeat(4 << 20));");
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["status"], 400) << answer->dump();
  EXPECT_EQ(transport_->heldLongStringBytes(), 0u);
}

// The runtime script's own call with a string past the bound is rejected with the bound's code,
// and the page can go on calling.
TEST_F(LongStringBoundsTest, TheRuntimeScriptRejectsACallWhoseStringsArePastTheBound) {
  const std::size_t units = WebKitTransport::kMaxLongStringBytes + 1;
  const Value seen = rejectionOf("TNRuntime.NativeModules.TNTestEcho.measure('r'.repeat(" + std::to_string(units) + "))");
  EXPECT_EQ(seen["code"], "E_INVALID_MESSAGE") << seen.dump();
  EXPECT_NE(seen["message"].get<std::string>().find("256 MiB"), std::string::npos) << seen.dump();
  EXPECT_EQ(inPage("return await TNRuntime.NativeModules.TNTestEcho.echo('after');"), Value("after"));
}

// Bodies a page leaves unfinished go with it, and the new page load has a new secret.
TEST_F(LongStringBoundsTest, NothingIsHeldAfterAReload) {
  ASSERT_TRUE(asRuntimeScript("return await send(1, 0, 0, 1e6, 't'.repeat(512 * 1024));"));
  EXPECT_GT(transport_->heldLongStringBytes(), 0u);
  const std::string secret = transport_->argumentSecret();
  const std::size_t loads = seen(kBundleDidLoadNotification).size();
  ASSERT_TRUE(inPage("setTimeout(() => location.reload(), 0); return true;"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return seen(kBundleDidLoadNotification).size() > loads; }));
  EXPECT_EQ(transport_->heldLongStringBytes(), 0u);
  EXPECT_NE(transport_->argumentSecret(), secret);
  EXPECT_EQ(inPage("return (await TNRuntime.NativeModules.TNTestEcho.measure('n'.repeat(100000))).bytes;"),
            Value(100000));
}

}  // namespace
}  // namespace runtime::webkit::testing
