// The real program handed a URL by the desktop, as a desktop entry's "tallynest %u" does: as the
// argument that launches it, and to the instance already running. Each URL must reach the sample
// page's open-URL listener exactly once, which the page reports on its console.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"
#include "tests/e2e/app/page_console.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::DiagLogTail;
using tn::testing::PageConsole;
using tn::testing::ProgramOptions;
using tn::testing::ProgramRun;
using tn::testing::TestSession;

using tn::testing::stagedProgram;

class OpenURLTest : public ::testing::Test {
 protected:
  // How often the sample page logged the open-URL event for url.
  std::size_t timesReceived(const std::string& url) const {
    return pageConsole.count("TNSample event url {\"url\":\"" + url + "\"}");
  }
  std::string console() const { return pageConsole.text(); }

  // For the check that a URL came only once: hands the running program another URL by one more
  // launch and waits until the page has it. URLs reach the page in the order they are handed over,
  // so a second delivery of an earlier one would have come before it.
  void handOverMarkerURL() {
    const std::string marker = "tallynest://auth/callback?code=marker";
    ProgramRun launch(session, stagedProgram(), ProgramOptions{{marker}, {}, {}});
    EXPECT_EQ(launch.waitForExit(20s), 0);
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return timesReceived(marker) > 0; }, 10s)) << console();
  }

  TestSession session;
  DiagLogTail log;
  // The first instance's page console.
  PageConsole pageConsole{session.home() + "/page-console.txt"};
};

TEST_F(OpenURLTest, TheURLThatLaunchesTheProgramReachesThePageOnce) {
  const std::string url = "tallynest://auth/callback?code=at-launch";
  ProgramRun program(session, stagedProgram(), pageConsole.options({url}));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return timesReceived(url) > 0; }, 30s)) << "page console:\n" << console();
  ASSERT_TRUE(tn::testing::waitForLogLine(log, "content appeared", 10s));
  handOverMarkerURL();
  EXPECT_EQ(timesReceived(url), 1u) << console();
}

TEST_F(OpenURLTest, AURLHandedToTheRunningProgramReachesThePageOnce) {
  ProgramRun first(session, stagedProgram(), pageConsole.options());
  ASSERT_TRUE(tn::testing::waitForLogLine(log, "content appeared", 30s));

  const std::string url = "tallynest://auth/callback?code=while-running";
  ProgramRun second(session, stagedProgram(), ProgramOptions{{url}, {}, {}});
  EXPECT_EQ(second.waitForExit(20s), 0) << "the second launch should hand the URL over and end";
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return timesReceived(url) > 0; }, 10s)) << "page console:\n" << console();
  handOverMarkerURL();
  EXPECT_EQ(timesReceived(url), 1u) << console();
  EXPECT_TRUE(first.isRunning());
}

}  // namespace
