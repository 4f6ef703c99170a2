// The program's rendering choice under the test run's display (Xvfb, no GPU): the cheap settings
// by default, the user's environment winning over them, and the sample content painted either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/app/page_console.h"
#include "tests/e2e/app/screen_reading.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::DiagLogTail;
using tn::testing::PageConsole;
using tn::testing::ProgramOptions;
using tn::testing::ProgramRun;
using tn::testing::runCommand;
using tn::testing::TestSession;
using tn::testing::waitForLogLine;

TEST(RenderingTest, TheChoiceFollowsTheDisplayUnlessTheUserChoseAndTheContentPaints) {
  TestSession session;
  const struct {
    const char* name;
    std::vector<std::string> environment;
    const char* choice;
  } cases[] = {
      {"no GPU", {}, "GTK renderer cairo, engine acceleration off, display GL off"},
      {"the user's GL renderer and compositing",
       {"GSK_RENDERER=gl", "WEBKIT_FORCE_COMPOSITING_MODE=1"},
       "GTK renderer unchanged, engine acceleration on, display GL on"},
      {"the user's compositing only", {"WEBKIT_FORCE_COMPOSITING_MODE=1"},
       "GTK renderer cairo, engine acceleration on, display GL on"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // GLib writes debug lines to standard output: the program runs with it in a file, read as
    // the page console is.
    const std::string outputPath = session.home() + "/stdout-" + std::to_string(index) + ".txt";
    const PageConsole standardOutput(outputPath);
    ProgramOptions options{{"-c", "exec \"$0\" >\"$1\"", tn::testing::stagedProgram(), outputPath}, c.environment, {}};
    options.environment.push_back("G_MESSAGES_DEBUG=tallynest-rendering");
    DiagLogTail log;
    ProgramRun program(session, "/bin/sh", options);
    ASSERT_TRUE(waitForLogLine(log, "content appeared", 30s));
    EXPECT_TRUE(standardOutput.has(c.choice)) << standardOutput.text();

    const std::string shot = session.home() + "/shot-" + std::to_string(index) + ".png";
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return tn::testing::screenShowsContent(shot); }, 10s))
        << "the screen is one flat colour";
    // The next case launches a new instance, not a second launch of this one.
    program.terminate();
    ++index;
  }
}

}  // namespace
