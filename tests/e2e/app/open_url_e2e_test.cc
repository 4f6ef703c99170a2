// The real program handed a URL by the desktop, as a desktop entry's "tallynest %u" does: as the
// argument that launches it, and to the instance already running. Each URL must reach the sample
// page's open-URL listener exactly once, which the page reports on its console.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/webkit/page_web_view.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::DiagLogTail;
using tn::testing::ProgramOptions;
using tn::testing::ProgramRun;
using tn::testing::TestSession;

std::string stagedProgram() { return tn::testing::stagedBuildDir() + "/bin/tallynest"; }

class OpenURLTest : public ::testing::Test {
 protected:
  // The first instance, with its standard error (where the page's console goes) in a file.
  ProgramOptions firstInstance(std::vector<std::string> arguments) const {
    return ProgramOptions{std::move(arguments),
                          {std::string(runtime::webkit::PageWebView::kPageConsoleVariable) + "=1"},
                          consolePath()};
  }

  std::string consolePath() const { return session.home() + "/page-console.txt"; }

  std::string console() const {
    std::ifstream file(consolePath());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // How often the sample page logged the open-URL event for url.
  std::size_t timesReceived(const std::string& url) const {
    const std::string needle = "TNSample event url {\"url\":\"" + url + "\"}";
    const std::string text = console();
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
  }

  TestSession session;
  DiagLogTail log;
};

TEST_F(OpenURLTest, TheURLThatLaunchesTheProgramReachesThePageOnce) {
  const std::string url = "tallynest://auth/callback?code=at-launch";
  ProgramRun program(session, stagedProgram(), firstInstance({url}));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return timesReceived(url) > 0; }, 30s)) << "page console:\n" << console();
  ASSERT_TRUE(tn::testing::waitForLogLine(log, "content appeared", 10s));
  tn::testing::runMainFor(500ms);
  EXPECT_EQ(timesReceived(url), 1u) << console();
}

TEST_F(OpenURLTest, AURLHandedToTheRunningProgramReachesThePageOnce) {
  ProgramRun first(session, stagedProgram(), firstInstance({}));
  ASSERT_TRUE(tn::testing::waitForLogLine(log, "content appeared", 30s));

  const std::string url = "tallynest://auth/callback?code=while-running";
  ProgramRun second(session, stagedProgram(), ProgramOptions{{url}, {}, {}});
  EXPECT_EQ(second.waitForExit(20s), 0) << "the second launch should hand the URL over and end";
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return timesReceived(url) > 0; }, 10s)) << "page console:\n" << console();
  tn::testing::runMainFor(500ms);
  EXPECT_EQ(timesReceived(url), 1u) << console();
  EXPECT_TRUE(first.isRunning());
}

}  // namespace
