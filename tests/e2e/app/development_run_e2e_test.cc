// The development run of a development build (`tallynest --develop DIR`, what `./tn dev DIR`
// starts): the bundle in DIR runs over the built resources, its console reaches standard error,
// F12 opens the Web Inspector in a window of its own, and an edit of DIR reloads the page with the
// new content, once for a burst of changes. A normal run of the same build opens nothing on F12.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/app/page_console.h"
#include "tests/e2e/app/screen_reading.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tn::testing::DiagLogTail;
using tn::testing::lines;
using tn::testing::PageConsole;
using tn::testing::ProgramOptions;
using tn::testing::ProgramRun;
using tn::testing::runCommand;
using tn::testing::TestSession;

// Every visible X window of the process, whatever its title.
std::vector<std::string> visibleWindowsOf(int pid) {
  auto found = lines(runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", ".*"}));
  std::sort(found.begin(), found.end());
  return found;
}

// The visible X windows of the process titled as the Web Inspector.
std::vector<std::string> inspectorWindowsOf(int pid) {
  return lines(runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "Inspector"}));
}

// The program's main window, once it shows.
std::optional<std::string> mainWindowOf(int pid) {
  auto found = lines(
      runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^TallyNest\\.AI$"}));
  if (found.size() != 1) return std::nullopt;
  return found[0];
}

// A window of now that was not there before, if any.
std::optional<std::string> newWindow(const std::vector<std::string>& before, const std::vector<std::string>& now) {
  for (const auto& id : now) {
    if (std::find(before.begin(), before.end(), id) == before.end()) return id;
  }
  return std::nullopt;
}

// A bundle that shows one line of text and says on the console what it rendered and which menu
// event reached it.
std::string bundleShowing(const std::string& text) {
  return "TNRuntime.registerComponent('TallyNestMobile', (root) => {\n"
         "  root.innerHTML = '<h1 style=\"color:#fff;font:64px sans-serif;margin:80px\">" + text + "</h1>';\n"
         "  console.log('DevBundle rendered " + text + "');\n"
         "});\n"
         "TNRuntime.DeviceEventEmitter.addListener('TNImportCsvRequested', () => console.log('DevBundle import csv'));\n"
         "fetch('intro.mp4').then((r) => console.log('DevBundle intro ' + r.status), () => console.log('DevBundle intro failed'));\n";
}

// Replaces path's contents in one step, as editors save.
void writeFile(const std::string& path, const std::string& contents) {
  const std::string temporary = path + ".saving";
  std::ofstream(temporary) << contents;
  fs::rename(temporary, path);
}

class DevelopmentRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundleFolder = session.home() + "/bundle";
    fs::create_directories(bundleFolder + "/assets");
    writeFile(bundleFolder + "/main.jsbundle", bundleShowing("Version one"));
  }

  // Starts the program, waits for its main window, and gives the page the keyboard focus.
  std::string launch(ProgramRun& program, const std::string& painted) {
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return console.has(painted); }, 30s)) << console.text();
    std::optional<std::string> id;
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return (id = mainWindowOf(program.pid())).has_value(); }, 10s));
    if (id) {
      EXPECT_TRUE(tn::testing::clickIntoWindow(*id));
    }
    return id.value_or("");
  }

  // Standard error of the run: the page's console and the development run's own lines.
  ProgramOptions developmentRun() const { return ProgramOptions{{"--develop", bundleFolder}, {}, console.path()}; }

  TestSession session;
  DiagLogTail log;
  PageConsole console{session.home() + "/stderr.txt"};
  std::string bundleFolder;
};

TEST_F(DevelopmentRunTest, F12OpensTheInspectorInAWindowOfItsOwnAndCtrlShiftIStaysImportCsv) {
  ProgramRun program(session, tn::testing::stagedProgram(), developmentRun());
  const std::string id = launch(program, "DevBundle rendered Version one");
  ASSERT_FALSE(id.empty());
  const auto before = visibleWindowsOf(program.pid());

  // The menu's key first: it must reach the page as Import CSV and open nothing.
  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+shift+i"});
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("DevBundle import csv"); }, 10s)) << console.text();
  EXPECT_EQ(visibleWindowsOf(program.pid()), before);

  runCommand({"xdotool", "key", "--clearmodifiers", "F12"});
  // The inspector's window may come with windows inside it (xdotool lists those too): the one
  // titled as the inspector is the one to check.
  std::optional<std::string> inspector;
  ASSERT_TRUE(tn::testing::runMainUntil(
      [&] { return (inspector = newWindow(before, inspectorWindowsOf(program.pid()))).has_value(); }, 20s))
      << "no inspector window opened on F12";
  EXPECT_NE(*inspector, id);
  // A top-level window of its own (no window manager runs here), not a part of the main window.
  std::string parent;
  for (const auto& line : lines(runCommand({"xwininfo", "-tree", "-id", *inspector}))) {
    if (line.find("Parent window id:") != std::string::npos) parent = line;
  }
  EXPECT_NE(parent.find("(the root window)"), std::string::npos) << parent;
  EXPECT_TRUE(program.isRunning());
}

TEST_F(DevelopmentRunTest, AnEditOfTheBundleFolderReloadsThePageOnceWithTheNewContent) {
  ProgramRun program(session, tn::testing::stagedProgram(), developmentRun());
  ASSERT_FALSE(launch(program, "DevBundle rendered Version one").empty());
  // What the folder lacks comes from the build: the page reads the built intro video.
  ASSERT_FALSE(fs::exists(bundleFolder + "/intro.mp4"));
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return console.has("DevBundle intro 200"); }, 10s)) << console.text();

  // A burst, as a save of several files gives: one reload.
  writeFile(bundleFolder + "/main.jsbundle", bundleShowing("Version half"));
  writeFile(bundleFolder + "/assets/style.css", "h1 { color: white; }\n");
  writeFile(bundleFolder + "/main.jsbundle", bundleShowing("Version two"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("DevBundle rendered Version two"); }, 20s))
      << console.text();

  // A second burst after it: were the first one to reload more than once, a second reload of it
  // would show by now, before or after this one.
  writeFile(bundleFolder + "/assets/new.css", "body { margin: 0; }\n");
  writeFile(bundleFolder + "/main.jsbundle", bundleShowing("Version three"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("DevBundle rendered Version three"); }, 20s))
      << console.text();
  // And the screen shows the new content.
  const auto window = mainWindowOf(program.pid());
  ASSERT_TRUE(window);
  const auto at = tn::testing::windowGeometry(*window);
  ASSERT_TRUE(at);
  const std::string shot = session.home() + "/reloaded.png";
  EXPECT_TRUE(tn::testing::runMainUntil(
      [&] {
        runCommand({"import", "-window", "root", shot});
        return tn::testing::wordOnScreen(shot, "three", at->x, at->y, std::min(at->width, 1200),
                                         std::min(at->height, 400))
            .has_value();
      },
      20s))
      << "the reloaded page's text is not on the screen (" << shot << ")";

  EXPECT_EQ(console.count("DevBundle rendered Version one"), 1u) << console.text();
  EXPECT_EQ(console.count("DevBundle rendered Version half"), 0u) << console.text();
  EXPECT_EQ(console.count("DevBundle rendered Version two"), 1u) << console.text();
  EXPECT_EQ(console.count("reloading the page"), 2u) << console.text();
  EXPECT_TRUE(program.isRunning());
}

TEST_F(DevelopmentRunTest, ANormalRunOpensNoWindowOnF12) {
  // The same build without the switch, on the sample bundle; its console is on only to see the
  // marker below.
  ProgramRun program(session, tn::testing::stagedProgram(), console.options());
  const std::string id = launch(program, "TNSample info TallyNestMobile rendered");
  ASSERT_FALSE(id.empty());
  const auto before = visibleWindowsOf(program.pid());

  runCommand({"xdotool", "key", "--clearmodifiers", "F12"});
  // The next key reaching the page marks that F12 has been handled; an inspector, had one been
  // asked for, opens within a moment of that, and nothing marks that none did.
  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+shift+i"});
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("TNSample event TNImportCsvRequested"); }, 10s))
      << console.text();
  tn::testing::runMainFor(2s);

  EXPECT_TRUE(program.isRunning());
  EXPECT_EQ(visibleWindowsOf(program.pid()), before);
}

}  // namespace
