/*
 * Tests the linking module in two parts. The first is URLs handed to the host's link inbox in
 * services_. These reach the page as "url" events, held while no runtime is live and sent in order
 * once one starts. The second is Linking.openURL, which checks a URL and hands web and mail links
 * to the workspace, settling the call with the workspace's answer. The fixture installs a scripted
 * workspace before any runtime starts. One test swaps in HeldWorkspace to control when that answer
 * arrives.
 */
#include "runtime/linking_manager.h"

#include <gtest/gtest.h>

#include "platform/ui/workspace.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace runtime {
namespace {

using testing::RuntimeFixture;

// A desktop that answers only when the test says so: it keeps each URL's completion.
class HeldWorkspace : public platform::Workspace {
 public:
  // Gives no answer itself: it records the URL and keeps the completion, so the test can later
  // call it with true or false.
  void openURL(const platform::URL& url, Completion completion) override {
    opened.push_back(url.absoluteString());
    completions.push_back(std::move(completion));
  }
  std::vector<std::string> opened;
  std::vector<Completion> completions;
};

class LinkingManagerTest : public RuntimeFixture {
 protected:
  // Set before start(), which hands services_ to the runtime as it stands then.
  void SetUp() override { services_.workspace = workspace_; }
  std::shared_ptr<platform::ScriptedWorkspace> workspace_ = std::make_shared<platform::ScriptedWorkspace>();
};

// URLs a and b wait in the inbox and go out in order when the runtime starts, and c goes straight
// out.
TEST_F(LinkingManagerTest, UrlsOpenedBeforeTheRuntimeAreDeliveredInOrderOnceItStarts) {
  services_.links->handleOpenURL("tallynest://a");
  services_.links->handleOpenURL("tallynest://b");
  start();
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->events().size() == 2; }));
  services_.links->handleOpenURL("tallynest://c");
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->events().size() == 3; }));
  const auto events = transport_->events();
  EXPECT_EQ(events[0], Value::array({"url", Value{{"url", "tallynest://a"}}}));
  EXPECT_EQ(events[1], Value::array({"url", Value{{"url", "tallynest://b"}}}));
  EXPECT_EQ(events[2], Value::array({"url", Value{{"url", "tallynest://c"}}}));

  // After teardown URLs wait for the next runtime again.
  live_->invalidate();
  // Lets the teardown's queued hops run, so the runtime has let go of the inbox before d arrives.
  tn::testing::runMainFor(std::chrono::milliseconds(10));
  services_.links->handleOpenURL("tallynest://d");
  tn::testing::runMainFor(std::chrono::milliseconds(10));
  EXPECT_EQ(transport_->events().size(), 3u);
  // A second runtime over the same services but a fresh transport takes d as its only event.
  auto second = std::make_shared<ScriptedTransport>();
  auto next = Runtime::create(second, services_, registry_);
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return second->events().size() == 1; }));
  next->invalidate();
}

// Two programs' wiring in one process: each runtime takes the URLs of its own inbox only.
TEST_F(LinkingManagerTest, RuntimesWithTheirOwnInboxesShareNoURLs) {
  start();
  auto otherServices = tn::testing::scriptedServices();
  auto otherTransport = std::make_shared<ScriptedTransport>();
  auto other = Runtime::create(otherTransport, otherServices, registry_);
  services_.links->handleOpenURL("tallynest://mine");
  otherServices.links->handleOpenURL("tallynest://theirs");
  // Each inbox feeds only the runtime built over it. The extra 20 ms would let a URL crossing to
  // the wrong runtime show up before the exact checks.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->events().size() == 1 && otherTransport->events().size() == 1; }));
  tn::testing::runMainFor(std::chrono::milliseconds(20));
  EXPECT_EQ(transport_->events(), std::vector<Value>{Value::array({"url", Value{{"url", "tallynest://mine"}}})});
  EXPECT_EQ(otherTransport->events(), std::vector<Value>{Value::array({"url", Value{{"url", "tallynest://theirs"}}})});
  other->invalidate();
}

// Returned URLs go ahead of those already waiting, in the order given: older-1, older-2, then
// newer.
TEST_F(LinkingManagerTest, URLsAPageNeverGotGoOutAgainAheadOfNewerOnes) {
  services_.links->handleOpenURL("tallynest://newer");
  services_.links->returnUndeliveredURLs({"tallynest://older-1", "tallynest://older-2"});
  start();
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->events().size() == 3; }));
  EXPECT_EQ(transport_->events(), (std::vector<Value>{
                                      Value::array({"url", Value{{"url", "tallynest://older-1"}}}),
                                      Value::array({"url", Value{{"url", "tallynest://older-2"}}}),
                                      Value::array({"url", Value{{"url", "tallynest://newer"}}}),
                                  }));
  // With a live runtime they go straight out.
  services_.links->returnUndeliveredURLs({"tallynest://again"});
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return transport_->events().size() == 4; }));
  EXPECT_EQ(transport_->events().back(), Value::array({"url", Value{{"url", "tallynest://again"}}}));
}

// Each web or mail link resolves true and reaches the workspace in call order, unchanged.
TEST_F(LinkingManagerTest, OpenURLHandsWebAndMailLinksToTheWorkspace) {
  start();
  for (const char* url : {"https://example.com/a?b=1", "http://example.com", "mailto:help@example.com"}) {
    EXPECT_EQ(resolved(call("Linking", "openURL", Value::array({url}))), true) << url;
  }
  EXPECT_EQ(workspace_->openedURLs(),
            (std::vector<std::string>{"https://example.com/a?b=1", "http://example.com", "mailto:help@example.com"}));
}

// The queued false answer refuses only the first case, giving E_OPEN_FAILED. The file and
// javascript schemes are rejected as unsupported. Text that is not a URL, the empty string and
// non-strings are invalid. The final check shows none but the first ever reached the workspace.
TEST_F(LinkingManagerTest, OpenURLRejectsWhatItMustNotOpen) {
  start();
  workspace_->enqueueAnswer(false);
  struct Case {
    Value url;
    const char* code;
  };
  const Case cases[] = {
      {"https://refused.example", "E_OPEN_FAILED"},
      {"file:///etc/passwd", "E_UNSUPPORTED_URL"},
      {"javascript:alert(1)", "E_UNSUPPORTED_URL"},
      {"not a url", "E_INVALID_URL"},
      {"", "E_INVALID_URL"},
      {42, "E_INVALID_URL"},
      {nullptr, "E_INVALID_URL"},
  };
  for (const auto& c : cases) EXPECT_EQ(rejected(call("Linking", "openURL", Value::array({c.url}))).code, c.code) << c.url.dump();
  EXPECT_EQ(workspace_->openedURLs(), (std::vector<std::string>{"https://refused.example"}));
}

// Neither call settles until its completion runs, and each completion settles only its own call.
TEST_F(LinkingManagerTest, OpenURLSettlesOnlyWhenTheDesktopAnswers) {
  auto held = std::make_shared<HeldWorkspace>();
  services_.workspace = held;
  start();
  const auto accepted = call("Linking", "openURL", Value::array({"https://example.com/accepted"}));
  const auto refused = call("Linking", "openURL", Value::array({"https://example.com/refused"}));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return held->completions.size() == 2; }));
  EXPECT_EQ(held->opened, (std::vector<std::string>{"https://example.com/accepted", "https://example.com/refused"}));
  // Every queued hop has run: nothing settles the calls but the desktop's answer.
  tn::testing::runMainFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(transport_->settlement(accepted).has_value());
  EXPECT_FALSE(transport_->settlement(refused).has_value());

  // Answering the second call first shows settlement follows the desktop's answers, not call
  // order.
  held->completions[1](false);
  EXPECT_EQ(rejected(refused).code, "E_OPEN_FAILED");
  EXPECT_FALSE(transport_->settlement(accepted).has_value());
  held->completions[0](true);
  EXPECT_EQ(resolved(accepted), true);
}

}  // namespace
}  // namespace runtime
