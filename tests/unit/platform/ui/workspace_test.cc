/*
 * Tests URL opening through ScriptedWorkspace and GioWorkspace. openURL records the URL and tells
 * any observer straight away. The completion, if there is one, runs later on the main queue, even
 * when openURL was called from another queue. runMainUntil runs the main loop until the test's
 * condition holds.
 */
#include "platform/ui/workspace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "tests/support/main_loop.h"

namespace platform {
namespace {

using tn::testing::runMainUntil;

// A URL that fails to parse is reported as a test failure, and a fixed URL is used in its place so
// the test can continue.
URL url(const char* text) {
  auto parsed = URL::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(URL::parse("https://example.com").value());
}

TEST(ScriptedWorkspaceTest, RecordsAtOnceAndAnswersLaterOnTheMainQueue) {
  ScriptedWorkspace workspace;
  // One queued answer is used by the first open. The observer shows that the opens after it are
  // accepted.
  workspace.enqueueAnswer(false);
  std::vector<std::pair<std::string, bool>> observed;
  workspace.setObserver([&](const URL& opened, bool accepted) { observed.emplace_back(opened.absoluteString(), accepted); });

  std::vector<bool> answers;
  std::vector<bool> onMain;
  auto completion = [&](bool accepted) {
    answers.push_back(accepted);
    onMain.push_back(DispatchQueue::main()->isCurrent());
  };
  workspace.openURL(url("https://example.com/refused"), completion);
  workspace.openURL(url("https://example.com/accepted"), completion);
  // An empty completion is allowed: the URL is still recorded and observed, but there is nothing
  // to call back.
  workspace.openURL(url("https://example.com/unanswered"), {});

  EXPECT_TRUE(answers.empty()) << "a completion ran inside openURL";
  EXPECT_EQ(workspace.openedURLs(), (std::vector<std::string>{"https://example.com/refused", "https://example.com/accepted",
                                                              "https://example.com/unanswered"}));
  EXPECT_EQ(observed, (std::vector<std::pair<std::string, bool>>{{"https://example.com/refused", false},
                                                                  {"https://example.com/accepted", true},
                                                                  {"https://example.com/unanswered", true}}));
  // Only two answers are waited for, because the third open has no completion.
  ASSERT_TRUE(runMainUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
}

TEST(ScriptedWorkspaceTest, AnOpenFromAnotherQueueAnswersOnTheMainQueue) {
  ScriptedWorkspace workspace;
  std::optional<bool> onMain;
  auto queue = DispatchQueue::serial("ai.tallynest.tests.workspace");
  // The open starts on a serial queue, but the completion still runs on the main queue.
  queue->async([&] { workspace.openURL(url("https://example.com/"), [&](bool) { onMain = DispatchQueue::main()->isCurrent(); }); });
  ASSERT_TRUE(runMainUntil([&] { return onMain.has_value(); }));
  EXPECT_TRUE(*onMain);
}

TEST(GioWorkspaceTest, AUrlNoApplicationHandlesIsRefusedInTheCompletion) {
  GioWorkspace workspace;
  std::optional<bool> accepted;
  // The URL uses a scheme that no application is expected to handle. The refusal arrives through
  // the completion on a later turn of the main loop, not inside openURL.
  workspace.openURL(url("tn-unhandled-scheme-for-tests://nothing"), [&](bool answer) { accepted = answer; });
  EXPECT_FALSE(accepted.has_value()) << "the completion ran inside openURL";
  ASSERT_TRUE(runMainUntil([&] { return accepted.has_value(); }));
  EXPECT_FALSE(*accepted);
}

}  // namespace
}  // namespace platform
