// The real program as a Wayland client of a headless compositor, with no X display at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/app/desktop_servers.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tn::testing::DiagLogTail;
using tn::testing::ProgramRun;
using tn::testing::TestSession;
using tn::testing::WestonSession;

TEST(WaylandTest, TheSampleContentAppearsUnderAWaylandCompositor) {
  TestSession session;
  WestonSession compositor(session);
  ASSERT_TRUE(compositor.waitUntilReady(15s)) << "weston did not start; ./tn deps installs it";

  session.setEnvironment("GDK_BACKEND", "wayland");
  session.setEnvironment("WAYLAND_DISPLAY", compositor.socket());
  session.setEnvironment("DISPLAY", std::nullopt);

  // The program's standard error goes to a file, where GLib reports a call meant for X11 made on
  // a Wayland surface or display (an X11 call itself, with no X display, would end the program).
  const std::string errors = session.home() + "/stderr.log";
  const std::string launcher = session.home() + "/run-program";
  std::ofstream(launcher) << "#!/bin/sh\nexec '" << tn::testing::stagedBuildDir() << "/bin/tallynest' \"$@\" 2>'"
                          << errors << "'\n";
  fs::permissions(launcher, fs::perms::owner_all);

  DiagLogTail log;
  ProgramRun program(session, launcher);
  // A program that ended (an X11 call with no X display does that) fails at once.
  tn::testing::runMainUntil([&] { return log.contains("content appeared") || !program.isRunning(); }, 30s);
  ASSERT_TRUE(program.isRunning()) << "the program ended; log:\n" << testing::PrintToString(log.lines());
  ASSERT_TRUE(log.contains("content appeared")) << testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("Window ready frame=")) << testing::PrintToString(log.lines());

  // The window is shown and the program lives on past its first frame, until the launch
  // watchdog's late look at the window.
  tn::testing::runMainUntil([&] { return log.contains("8s watchdog:") || !program.isRunning(); }, 30s);
  EXPECT_TRUE(log.contains("8s watchdog:")) << testing::PrintToString(log.lines());
  EXPECT_TRUE(program.isRunning());
  std::ifstream in(errors);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.find("X11"), std::string::npos) << line;
    EXPECT_EQ(line.find("x11"), std::string::npos) << line;
  }
}

}  // namespace
