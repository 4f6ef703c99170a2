// What page code can make the host hold by sending pieces of long strings straight to the call
// channel, past the runtime script: the host's address space and resident memory, read from
// /proc/self/status (the web view's page runs in a process of its own, so these are the host's).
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
    transport_ = std::dynamic_pointer_cast<WebKitTransport>(startedRuntime_->transport());
    ASSERT_TRUE(transport_);
  }

  // Runs body in the page with `channel` (the call channel) and `post(message)` at hand; post
  // gives what the host answered: null for a piece taken, else the parsed answer. `postAll(list)`
  // posts a list of messages eight unanswered at a time and counts the answers as
  // {taken, refused: {code: count}, messages: [distinct refusal messages]}.
  std::optional<Value> withChannel(const std::string& body) {
    return inPage(
        "const channel = window.webkit.messageHandlers.tallynest;"
        "const post = async (m) => { const r = await channel.postMessage(m); return r === null ? null : JSON.parse(r); };"
        "const postAll = async (messages) => {"
        "  const counts = {taken: 0, refused: {}, messages: []};"
        "  for (let at = 0; at < messages.length; at += 8) {"
        "    for (const r of await Promise.all(messages.slice(at, at + 8).map(post))) {"
        "      if (r === null) { counts.taken++; continue; }"
        "      counts.refused[r.code] = (counts.refused[r.code] || 0) + 1;"
        "      if (!counts.messages.includes(r.message)) counts.messages.push(r.message);"
        "    }"
        "  }"
        "  return counts;"
        "};" +
        body);
  }

  // The page's call of TNTestEcho.measure with one long string that crossed in pieces, as the
  // host answered it.
  static std::string callWithOneHole() {
    return "post(JSON.stringify(['TNTestEcho', 'measure', [null], [[0]]]))";
  }

  std::shared_ptr<WebKitTransport> transport_;
};

// Announcing a string reserves nothing: 200 strings of one call each announcing a billion units,
// each with one unit sent.
TEST_F(LongStringBoundsTest, AnnouncedLengthsReserveNoAddressSpace) {
  const long long before = processStatus("VmSize");
  const auto counts = withChannel(
      "const messages = [];"
      "for (let i = 0; i < 200; i++) messages.push(['x', 1e9, i === 0]);"
      "return await postAll(messages);");
  ASSERT_TRUE(counts);
  const long long grown = processStatus("VmSize") - before;
  EXPECT_LT(grown, 64 * kMiB) << "address space grown by " << grown / kMiB << " MiB; " << counts->dump();
  // The call those strings were for finds them incomplete.
  const auto answer = withChannel("return await " + callWithOneHole() + ";");
  ASSERT_TRUE(answer && answer->is_object());
  EXPECT_EQ((*answer)["code"], "E_INVALID_MESSAGE") << answer->dump();
}

// One string announced at one piece's length, then 400 more pieces and no call: what goes past
// the announced length is refused and dropped, not held.
TEST_F(LongStringBoundsTest, PiecesPastTheAnnouncedLengthAreRefusedAndNotHeld) {
  const long long before = processStatus("VmRSS");
  const auto counts = withChannel(
      "const piece = 'p'.repeat(512 * 1024);"
      "const messages = [[piece, piece.length, true]];"
      "for (let i = 0; i < 400; i++) messages.push([piece]);"
      "return await postAll(messages);");
  ASSERT_TRUE(counts);
  const long long grown = processStatus("VmRSS") - before;
  EXPECT_LT(grown, 32 * kMiB) << "resident memory grown by " << grown / kMiB << " MiB";
  EXPECT_EQ((*counts)["taken"], 1) << counts->dump();
  EXPECT_EQ((*counts)["refused"].value("E_INVALID_MESSAGE", 0), 400) << counts->dump();
  EXPECT_LT(transport_->heldLongStringBytes(), 2 * kMiB);

  const auto answer = withChannel("return await " + callWithOneHole() + ";");
  ASSERT_TRUE(answer && answer->is_object());
  EXPECT_EQ((*answer)["code"], "E_INVALID_MESSAGE") << answer->dump();
  EXPECT_EQ(transport_->heldLongStringBytes(), 0u);
}

// One call's strings together hold at most the bound: strings of eight pieces each, until past
// it; the rest is refused, and the call with them.
TEST_F(LongStringBoundsTest, OneCallsStringsTogetherAreBounded) {
  const long long before = processStatus("VmRSS");
  const std::size_t bound = WebKitTransport::kMaxLongStringBytes;
  const auto counts = withChannel(
      "const piece = 'q'.repeat(4 * 1024 * 1024);"
      "const count = " + std::to_string(bound / (4 * kMiB) + 16) + ";"
      "const messages = [[piece, 8 * piece.length, true]];"
      "for (let i = 1; i < count; i++) messages.push(i % 8 === 0 ? [piece, 8 * piece.length, false] : [piece]);"
      "return await postAll(messages);");
  ASSERT_TRUE(counts);
  const long long grown = processStatus("VmRSS") - before;
  EXPECT_LT(grown, static_cast<long long>(bound) + 32 * kMiB) << "resident memory grown by " << grown / kMiB << " MiB";
  EXPECT_LE(transport_->heldLongStringBytes(), bound);
  EXPECT_GT((*counts)["refused"].value("E_INVALID_MESSAGE", 0), 0) << counts->dump();
  ASSERT_EQ((*counts)["messages"].size(), 1u) << counts->dump();
  EXPECT_NE((*counts)["messages"][0].get<std::string>().find("MiB"), std::string::npos) << counts->dump();

  const auto answer = withChannel("return await " + callWithOneHole() + ";");
  ASSERT_TRUE(answer && answer->is_object());
  EXPECT_EQ((*answer)["code"], "E_INVALID_MESSAGE") << answer->dump();
  EXPECT_EQ(transport_->heldLongStringBytes(), 0u);
}

// A call whose long string arrived short of its announced length is refused, not run with a
// truncated string; the next call with a whole string runs.
TEST_F(LongStringBoundsTest, ACallWhoseStringIsShortOfItsAnnouncedLengthIsRefused) {
  const auto answer = withChannel(
      "await post(['s'.repeat(70000), 100000, true]);"
      "return await " + callWithOneHole() + ";");
  ASSERT_TRUE(answer && answer->is_object());
  EXPECT_EQ((*answer)["code"], "E_INVALID_MESSAGE") << answer->dump();

  const auto whole = inPage("return await TNRuntime.NativeModules.TNTestEcho.measure('w'.repeat(100000));");
  EXPECT_EQ(whole.value_or("(nothing)"), TestEchoModule::measured(Value(std::string(100000, 'w'))));
}

// The runtime script's own call with a string past the bound is rejected with the bound's code,
// and the page can go on calling.
TEST_F(LongStringBoundsTest, TheRuntimeScriptRejectsACallWhoseStringsArePastTheBound) {
  const std::size_t units = WebKitTransport::kMaxLongStringBytes + 1;
  const Value seen = rejectionOf("TNRuntime.NativeModules.TNTestEcho.measure('r'.repeat(" + std::to_string(units) + "))");
  EXPECT_EQ(seen["code"], "E_INVALID_MESSAGE") << seen.dump();
  EXPECT_EQ(inPage("return await TNRuntime.NativeModules.TNTestEcho.echo('after');"), Value("after"));
}

// Pieces a page leaves unfinished go with it.
TEST_F(LongStringBoundsTest, NothingIsHeldAfterAReload) {
  ASSERT_TRUE(withChannel("await post(['t'.repeat(512 * 1024), 1e6, true]); return true;"));
  EXPECT_GT(transport_->heldLongStringBytes(), 0u);
  const std::size_t loads = seen(kBundleDidLoadNotification).size();
  ASSERT_TRUE(inPage("setTimeout(() => location.reload(), 0); return true;"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return seen(kBundleDidLoadNotification).size() > loads; }));
  EXPECT_EQ(transport_->heldLongStringBytes(), 0u);
}

}  // namespace
}  // namespace runtime::webkit::testing
