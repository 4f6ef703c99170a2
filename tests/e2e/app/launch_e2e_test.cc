// The real program under the test run's display, with a private session bus and home folders:
// the launch sequence, the main window, reopen, and the load notifications the shell reacts to.
#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <fstream>
#include <regex>

#include "platform/base/user_defaults.h"
#include "platform/ui/window.h"
#include "runtime/app_delegate_base.h"
#include "tests/e2e/app/screen_reading.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tn::testing::DiagLogTail;
using tn::testing::ProgramRun;
using tn::testing::runCommand;
using tn::testing::TestSession;
using tn::testing::waitForLogLine;

using tn::testing::stagedProgram;
using tn::testing::indexOfLineContaining;
using tn::testing::windowGeometry;


// The X window ids of the program's visible top-level windows titled "TallyNest.AI".
std::vector<std::string> programWindows(int pid) {
  // xdotool prints one window id per line, and the title is an anchored pattern with the dot
  // escaped, so only a window titled exactly TallyNest.AI matches.
  const std::string out =
      runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^TallyNest\\.AI$"});
  std::vector<std::string> ids;
  std::istringstream lines(out);
  // Blank lines, such as a trailing newline, are skipped, so output with no ids gives an empty
  // vector rather than one empty id.
  for (std::string id; std::getline(lines, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

// Processes below pid whose command name (as the kernel keeps it, 15 characters) is name.
std::vector<int> descendantsNamed(int pid, const std::string& name) {
  // One ps snapshot becomes a map from parent to its children. The trailing = on each field
  // suppresses the header line, so every line reads as pid, ppid, then name.
  std::map<int, std::vector<std::pair<int, std::string>>> children;
  std::istringstream table(runCommand({"ps", "-e", "-o", "pid=,ppid=,comm="}));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    int child = 0, parent = 0;
    std::string comm;
    // A line that does not parse as two numbers and a word is dropped, and reading goes on with
    // the next.
    if (fields >> child >> parent >> comm) children[parent].emplace_back(child, comm);
  }
  std::vector<int> found;
  // Depth-first walk down from pid. Only descendants at any depth are tested against name, never
  // pid itself. A match is still walked, so matches nested below matches are found as well.
  std::vector<int> pending{pid};
  while (!pending.empty()) {
    const int current = pending.back();
    pending.pop_back();
    for (const auto& [child, comm] : children[current]) {
      if (comm == name) found.push_back(child);
      pending.push_back(child);
    }
  }
  return found;
}

// The session and the log tail are members, so every test starts with fresh ones built before its
// body runs.
class LaunchTest : public ::testing::Test {
 protected:
  TestSession session;
  DiagLogTail log;
};

TEST_F(LaunchTest, WritesTheLaunchStepsInOrderAndTheWatchdogReportsAHealthyLaunch) {
  ProgramRun program(session, stagedProgram());
  // The watchdog line is last in the expected order, so the whole sequence is waited for before
  // one snapshot of the log is read.
  ASSERT_TRUE(waitForLogLine(log, "8s watchdog:", 30s)) << "log so far:\n" << testing::PrintToString(log.lines());

  const auto lines = log.lines();
  const long stamp = indexOfLineContaining(lines, "AppDelegate launch stamp=TN-BUILD-20260802-C");
  const long icon = indexOfLineContaining(lines, "AppIcon.icns path=");
  const long bundle = indexOfLineContaining(lines, "bundleURL=");
  const long ready = indexOfLineContaining(lines, "Window ready frame=");
  const long watchdog = indexOfLineContaining(lines, "8s watchdog:");
  // With stamp known present, each EXPECT_LT compares neighbours, so the five lines must appear in
  // exactly this order.
  ASSERT_GE(stamp, 0);
  EXPECT_LT(stamp, icon);
  EXPECT_LT(icon, bundle);
  EXPECT_LT(bundle, ready);
  EXPECT_LT(ready, watchdog);
  EXPECT_NE(lines[icon].find("/share/tallynest/AppIcon.icns"), std::string::npos) << lines[icon];
  EXPECT_NE(lines[bundle].find("main.jsbundle moduleName=TallyNestMobile"), std::string::npos) << lines[bundle];
  EXPECT_NE(lines[ready].find("rootClass=RootView"), std::string::npos) << lines[ready];
  // subviews may be any count, while the three other flags must each be 1.
  EXPECT_TRUE(std::regex_search(lines[watchdog],
                                std::regex("8s watchdog: contentAppeared=1 jsLoaded=1 subviews=\\d+ windowVisible=1")))
      << lines[watchdog];
}

TEST_F(LaunchTest, FillsTheVisibleFrameAndForgetsAFrameSavedEarlier) {
  const std::string key = platform::Window::savedFrameKey(runtime::AppDelegateBase::kMainWindowFrameAutosaveName);
  {
    auto defaults = platform::UserDefaults::atPath(session.configHome() + "/tallynest/defaults.json");
    defaults->set(key, nlohmann::json::array({100, 100, 1100, 750}));
    // An unrelated key shows later that forgetting the frame leaves the rest of the file alone.
    defaults->set("unrelated", "kept");
  }
  ProgramRun program(session, stagedProgram());
  ASSERT_TRUE(waitForLogLine(log, "Window ready frame=", 30s));

  // Xvfb runs no panel, so the visible frame is the whole 1920 × 1080 screen.
  EXPECT_TRUE(log.contains("Window ready frame={{0, 0}, {1920, 1080}}"))
      << testing::PrintToString(log.linesContaining("Window ready"));
  std::vector<std::string> windows;
  ASSERT_TRUE(tn::testing::runMainUntil([&] {
    windows = programWindows(program.pid());
    // Exactly one window must exist and span the whole screen. With zero or several, geometry
    // stays empty and polling continues.
    auto geometry = windows.size() == 1 ? windowGeometry(windows[0]) : std::nullopt;
    return geometry && geometry->width == 1920 && geometry->height == 1080;
  }, 10s)) << "windows: " << windows.size();

  // The program forgets the frame in memory at once and writes the file a moment later: wait for
  // the file itself to say so.
  const std::string file = session.configHome() + "/tallynest/defaults.json";
  nlohmann::json stored;
  EXPECT_TRUE(tn::testing::runMainUntil([&] {
    std::ifstream in(file);
    // Parsing without exceptions turns a missing or half-written file into a value that is not an
    // object, so the loop keeps polling instead of throwing.
    stored = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    return stored.is_object() && !stored.contains(key);
  }, 10s)) << stored.dump();
  EXPECT_EQ(stored.value("unrelated", nlohmann::json()), nlohmann::json("kept"));
}

TEST_F(LaunchTest, ShowsTheSampleContent) {
  ProgramRun program(session, stagedProgram());
  ASSERT_TRUE(waitForLogLine(log, "content appeared", 30s));
  // The first frame is reported as it is painted; the screen shows it a moment later.
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return tn::testing::screenShowsContent(session.home() + "/shot.png"); }, 10s))
      << "the screen is one flat colour";
}

TEST_F(LaunchTest, ASecondLaunchBringsTheClosedWindowBack) {
  ProgramRun first(session, stagedProgram());
  ASSERT_TRUE(waitForLogLine(log, "content appeared", 30s));
  std::vector<std::string> windows;
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return (windows = programWindows(first.pid())).size() == 1; }, 10s));
  // The id is kept so the reopen can be checked to show this same window rather than a new one.
  const std::string id = windows[0];

  // Close with the File menu's Close Window shortcut; the window only hides.
  runCommand({"xdotool", "windowfocus", "--sync", id});
  // --clearmodifiers releases any held modifier, so the shortcut arrives as plain ctrl+w.
  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+w"});
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return programWindows(first.pid()).empty(); }, 10s));

  ProgramRun second(session, stagedProgram());
  // Exit code 0 from the second run means it handed over and quit. Windows are then looked up
  // under the first process's pid.
  EXPECT_EQ(second.waitForExit(20s), 0) << "the second launch should hand over to the running one and end";
  ASSERT_TRUE(waitForLogLine(log, "Main window ordered front visible=1", 10s));
  // hasVisibleWindows=0 confirms the close had hidden the window before the reopen arrived, and no
  // recreated window means the hidden one was reused.
  EXPECT_TRUE(log.contains("applicationShouldHandleReopen hasVisibleWindows=0"));
  EXPECT_FALSE(log.contains("Recreated main window"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return (windows = programWindows(first.pid())).size() == 1; }, 10s));
  EXPECT_EQ(windows[0], id) << "the same window comes back";
  auto geometry = windowGeometry(id);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 1920) << "a wide window is not refitted, and keeps its size";
}

TEST_F(LaunchTest, AMissingBundleIsLoggedAndReportedAsALoadFailure) {
  // A copy of the staged tree without the bundle.
  const fs::path tree = session.home() + "/staged";
  // Only this copy lacks main.jsbundle; the staged build stays whole for the other tests.
  fs::create_directories(tree / "bin");
  fs::copy(tn::testing::stagedBuildDir() + "/share", tree / "share", fs::copy_options::recursive);
  fs::copy_file(stagedProgram(), tree / "bin/tallynest");
  fs::remove(tree / "share/tallynest/main.jsbundle");

  ProgramRun program(session, (tree / "bin/tallynest").string());
  ASSERT_TRUE(waitForLogLine(log, "bundle failed", 30s)) << testing::PrintToString(log.lines());
  // The program still names the module while the bundle URL comes out as (null).
  EXPECT_TRUE(log.contains("bundleURL=(null) moduleName=TallyNestMobile"));
  EXPECT_TRUE(waitForLogLine(log, "Showing native fallback: JS failed to load:", 10s));
}

TEST_F(LaunchTest, AKilledWebContentProcessIsReportedAsALoadFailure) {
  ProgramRun program(session, stagedProgram());
  ASSERT_TRUE(waitForLogLine(log, "content appeared", 30s));
  // The web engine may start its content process inside a sandbox, a few levels below ours.
  const std::vector<int> contentProcesses = descendantsNamed(program.pid(), "WebKitWebProces");
  ASSERT_FALSE(contentProcesses.empty()) << "no web content process found";
  // Every match is killed, since more than one content process may be running.
  for (int pid : contentProcesses) kill(pid, SIGKILL);
  ASSERT_TRUE(waitForLogLine(log, "bundle failed", 10s));
  EXPECT_TRUE(log.contains("The web content process crashed"));
  EXPECT_TRUE(program.isRunning()) << "the shell survives the web content process";
}

}  // namespace
