// The real program's menu bar under the test run's display: the keys a person presses with the
// focus in the page, and whether the bar's titles can be read against the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"
#include "tests/e2e/app/accessibility_bus.h"
#include "tests/e2e/app/screen_reading.h"
#include "tests/e2e/app/page_console.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::AccessibilityBus;
using tn::testing::DiagLogTail;
using tn::testing::PageConsole;
using tn::testing::ProgramRun;
using tn::testing::runCommand;
using tn::testing::TestSession;
using tn::testing::waitForLogLine;

using tn::testing::stagedProgram;
using tn::testing::lines;
using tn::testing::visibleWindowsOf;
using tn::testing::windowGeometry;
using tn::testing::wordOnScreen;

// The program's main window, once it shows.
std::optional<std::string> mainWindowOf(int pid) {
  auto found = lines(
      runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^TallyNest\\.AI$"}));
  if (found.size() != 1) return std::nullopt;
  return found[0];
}

// Relative luminance of an 8-bit sRGB colour, as contrast ratios are defined on it.
double luminance(int r, int g, int b) {
  auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

double contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// The contrast between the most common colour of the pixels ImageMagick listed (the bar) and the
// pixel that stands out most from it (the core of a title's strokes). 0 when nothing was read.
double barContrast(const std::string& pixelList) {
  std::map<std::tuple<int, int, int>, int> counts;
  const std::regex pixel(R"(^\d+,\d+: \((\d+),(\d+),(\d+))");
  for (const auto& line : lines(pixelList)) {
    std::smatch m;
    if (std::regex_search(line, m, pixel)) ++counts[{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])}];
  }
  if (counts.empty()) return 0;
  const auto background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                          })->first;
  const double backgroundLuminance =
      luminance(std::get<0>(background), std::get<1>(background), std::get<2>(background));
  double best = 1;
  for (const auto& [colour, count] : counts) {
    best = std::max(best, contrast(backgroundLuminance,
                                   luminance(std::get<0>(colour), std::get<1>(colour), std::get<2>(colour))));
  }
  return best;
}

// The menu commands whose shortcuts must reach the menu wherever the focus is, and the event
// each one sends to the page.
struct MenuShortcut {
  const char* keys;
  const char* event;
};
constexpr MenuShortcut kMenuShortcuts[] = {
    {"ctrl+i", "TNImportDataRequested"},
    {"ctrl+shift+i", "TNImportCsvRequested"},
    {"ctrl+comma", "TNPreferencesRequested"},
};

class MenuBarTest : public ::testing::Test {
 protected:
  // Starts the program and waits until its page has painted; the main window's id.
  std::string launch(ProgramRun& program) {
    EXPECT_TRUE(waitForLogLine(log, "content appeared", 30s)) << testing::PrintToString(log.lines());
    std::optional<std::string> id;
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return (id = mainWindowOf(program.pid())).has_value(); }, 10s));
    return id.value_or("");
  }

  // Puts the keyboard focus in the page, with a click on it.
  void focusPage(const std::string& id) {
    ASSERT_TRUE(tn::testing::clickIntoWindow(id));
  }

  // For a check that keys pressed before did nothing: presses New Window's shortcut, which the
  // program logs, and waits past that line (as long again as it took). The program takes its keys
  // in the order they were pressed, so whatever an earlier key sets off has begun by then.
  void pressMarkerKey() {
    constexpr const char* kLine = "File \u2192 New / newDocument:";
    const std::size_t before = log.linesContaining(kLine).size();
    runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+n"});
    EXPECT_TRUE(tn::testing::runMainPastMarker([&] { return log.linesContaining(kLine).size() > before; }, 10s))
        << testing::PrintToString(log.lines());
  }

  // Clicks a word found on the screen inside {x, y, width, height}; when the click opens a menu,
  // waits for its window.
  bool clickWord(int pid, const std::string& word, int x, int y, int width, int height, bool opensMenu) {
    std::optional<std::pair<int, int>> at;
    EXPECT_TRUE(tn::testing::runMainUntil([&] {
      const std::string shot = session.home() + "/menu-" + std::to_string(x) + ".png";
      runCommand({"import", "-window", "root", shot});
      return (at = wordOnScreen(shot, word, x, y, width, height)).has_value();
    }, 10s)) << word;
    if (!at) return false;
    const std::size_t windows = visibleWindowsOf(pid).size();
    tn::testing::clickAt(at->first, at->second);
    if (!opensMenu) return true;
    const bool opened = tn::testing::runMainUntil([&] { return visibleWindowsOf(pid).size() > windows; }, 10s);
    EXPECT_TRUE(opened) << word << " opened no menu";
    return opened;
  }

  TestSession session;
  DiagLogTail log;
  // The page console of a program started with pageConsole.options().
  PageConsole pageConsole{session.home() + "/page-console.txt"};
  // Made before any program starts, which then registers on it.
  AccessibilityBus accessibility{session};
};

TEST_F(MenuBarTest, TheDebuggerKeysOpenNoWindowWithTheFocusInThePage) {
  ProgramRun program(session, stagedProgram());
  const std::string id = launch(program);
  ASSERT_FALSE(id.empty());
  focusPage(id);
  const auto before = visibleWindowsOf(program.pid());

  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+shift+i"});
  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+shift+d"});
  pressMarkerKey();

  EXPECT_TRUE(program.isRunning());
  EXPECT_EQ(visibleWindowsOf(program.pid()), before);
}

TEST_F(MenuBarTest, TheMenuTitlesStandOutFromTheBar) {
  ProgramRun program(session, stagedProgram());
  const std::string id = launch(program);
  ASSERT_FALSE(id.empty());
  auto geometry = windowGeometry(id);
  ASSERT_TRUE(geometry);

  // Once the bar's first title can be read, the bar is painted.
  const std::string shot = session.home() + "/menu-bar.png";
  ASSERT_TRUE(tn::testing::runMainUntil([&] {
    runCommand({"import", "-window", "root", shot});
    return wordOnScreen(shot, "File", geometry->x, geometry->y, 400, 28).has_value();
  }, 10s));
  // The bar runs along the top of the window, its titles from the left; this strip holds the
  // first titles and the bar around them, and nothing of the page.
  const std::string crop = "360x22+" + std::to_string(geometry->x) + "+" + std::to_string(geometry->y + 2);
  const std::string pixels = runCommand({"convert", shot, "-crop", crop, "-depth", "8", "txt:-"});
  const double ratio = barContrast(pixels);
  EXPECT_GE(ratio, 4.5) << "menu bar strip " << crop;
}

TEST_F(MenuBarTest, ControlQWithTheFocusInThePageEndsTheProgramCleanly) {
  ProgramRun program(session, stagedProgram());
  const std::string id = launch(program);
  ASSERT_FALSE(id.empty());
  focusPage(id);

  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+q"});
  EXPECT_EQ(program.waitForExit(20s), 0);
}

TEST_F(MenuBarTest, MenuShortcutsWithTheFocusInThePageReachItsListenersOnce) {
  ProgramRun program(session, stagedProgram(), pageConsole.options());
  auto console = [&] { return pageConsole.text(); };
  const std::string id = launch(program);
  ASSERT_FALSE(id.empty());
  focusPage(id);

  for (const auto& shortcut : kMenuShortcuts) {
    SCOPED_TRACE(shortcut.keys);
    const std::string line = std::string("TNSample event ") + shortcut.event;
    runCommand({"xdotool", "key", "--clearmodifiers", shortcut.keys});
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return console().find(line) != std::string::npos; }, 10s))
        << console();
    if (std::string(shortcut.event) == "TNImportDataRequested") {
      // The sample page answers Upload Statement with the open chooser, which takes the keys:
      // cancel it, and put the focus back in the page.
      std::vector<std::string> windows;
      EXPECT_TRUE(tn::testing::runMainUntil([&] { return (windows = visibleWindowsOf(program.pid())).size() > 1; }, 10s));
      for (const auto& window : windows) {
        if (window != id) runCommand({"xdotool", "windowfocus", "--sync", window});
      }
      EXPECT_TRUE(tn::testing::runMainUntil([&] { return accessibility.focusedIn("Choose a bank statement").has_value(); },
                                            10s)) << accessibility.dump();
      runCommand({"xdotool", "key", "Escape"});
      EXPECT_TRUE(tn::testing::runMainUntil([&] { return pageConsole.has("TNSample resolve TNDocumentPicker.pick → null"); }, 10s))
          << console();
      focusPage(id);
    }
  }
  pressMarkerKey();
  for (const auto& shortcut : kMenuShortcuts) {
    EXPECT_EQ(pageConsole.count(std::string("TNSample event ") + shortcut.event), 1u) << shortcut.keys;
  }
}

// A person exports with the mouse: File, then Export, then one of its formats.
TEST_F(MenuBarTest, ChoosingExportAsExcelWithTheMouseSendsItsFormatToThePage) {
  ProgramRun program(session, stagedProgram(), pageConsole.options());
  auto console = [&] { return pageConsole.text(); };
  const std::string id = launch(program);
  ASSERT_FALSE(id.empty());
  auto geometry = windowGeometry(id);
  ASSERT_TRUE(geometry);

  // Each step finds its word on the screen and clicks it; the first two open a menu each. The
  // bar's titles lie in the top strip; the File menu opens below it, its Export submenu to the
  // right of the menu.
  ASSERT_TRUE(clickWord(program.pid(), "File", geometry->x, geometry->y, 400, 28, true));
  ASSERT_TRUE(clickWord(program.pid(), "Export", geometry->x, geometry->y + 28, 300, 400, true));
  ASSERT_TRUE(clickWord(program.pid(), "Excel", geometry->x + 280, geometry->y + 28, 400, 400, false));

  const std::string line = R"(TNSample event TNExportRequested {"format":"xlsx"})";
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return console().find(line) != std::string::npos; }, 10s)) << console();
  EXPECT_TRUE(waitForLogLine(log, "Emitted TNExportRequested to JS body=", 5s));
  // The page answers the event with the save chooser, which takes the keys: its window is the
  // marker, as the page asks for it only once the event has reached it.
  EXPECT_TRUE(tn::testing::runMainPastMarker([&] {
    return !lines(runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid()), "--name",
                              "Choose where to save"})).empty();
  }, 15s));
  EXPECT_EQ(pageConsole.count("TNSample event TNExportRequested"), 1u) << console();
}

// New Window's shortcut with the focus in the page reaches the delegate's newDocument:. (With the
// window closed there is no window to take a key on this desktop: the reopen path is a second
// launch, tested with the launch.)
TEST_F(MenuBarTest, ControlNWithTheFocusInThePageOrdersTheMainWindowFront) {
  ProgramRun program(session, stagedProgram());
  const std::string id = launch(program);
  ASSERT_FALSE(id.empty());
  focusPage(id);

  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+n"});
  EXPECT_TRUE(waitForLogLine(log, "File \u2192 New / newDocument:", 10s)) << testing::PrintToString(log.lines());
  EXPECT_TRUE(waitForLogLine(log, "Main window ordered front visible=1", 10s));
  EXPECT_EQ(mainWindowOf(program.pid()), id) << "the same window stays the main window";
}

// The program with a page that is one focused text field reporting the Control keys it sees.
class FocusedFieldTest : public MenuBarTest {
 protected:
  // A copy of the staged tree whose bundle is the field fixture.
  std::string stagedFieldProgram() const {
    return tn::testing::stagedProgramWithBundle(session, "field", std::string(TN_WEBKIT_FIXTURES) + "/field/main.jsbundle");
  }

  std::string console() const { return pageConsole.text(); }
  bool consoleHas(const std::string& line) const { return pageConsole.has(line); }

  // Puts the pointer on the field, which covers the top of the page, and clicks.
  void clickField(const std::string& id) {
    auto geometry = windowGeometry(id);
    ASSERT_TRUE(geometry);
    runCommand({"xdotool", "windowfocus", "--sync", id});
    tn::testing::clickAt(geometry->x + 200, geometry->y + 150);
  }
};

TEST_F(FocusedFieldTest, EditingKeysReachTheFieldWhileCommandKeysReachTheMenu) {
  ProgramRun program(session, stagedFieldProgram(), pageConsole.options());
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return consoleHas("TNField ready"); }, 30s)) << console();
  std::optional<std::string> id;
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return (id = mainWindowOf(program.pid())).has_value(); }, 10s));
  clickField(*id);
  const auto windowsBefore = visibleWindowsOf(program.pid());

  // Editing keys go to the page first: the field sees them and the page copies.
  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+c"});
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return consoleHas("TNField copy"); }, 10s)) << console();
  EXPECT_TRUE(consoleHas("TNField key a")) << console();
  EXPECT_TRUE(consoleHas("TNField key c")) << console();

  // The debugger keys are taken before the page: Ctrl+Shift+D, bound to nothing, opens nothing
  // (Ctrl+Shift+I is a menu command, below).
  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+shift+d"});
  pressMarkerKey();
  EXPECT_EQ(visibleWindowsOf(program.pid()), windowsBefore);

  // The menu's commands reach the page as its events, each once.
  for (const auto& shortcut : kMenuShortcuts) {
    SCOPED_TRACE(shortcut.keys);
    const std::string line = std::string("TNField event ") + shortcut.event;
    runCommand({"xdotool", "key", "--clearmodifiers", shortcut.keys});
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return consoleHas(line); }, 10s)) << console();
  }
  pressMarkerKey();
  for (const auto& shortcut : kMenuShortcuts) {
    EXPECT_EQ(pageConsole.count(std::string("TNField event ") + shortcut.event), 1u) << shortcut.keys;
  }

  // Quit's shortcut reaches the menu although the field has the focus.
  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+q"});
  EXPECT_EQ(program.waitForExit(20s), 0);
  const std::string seen = console();
  EXPECT_EQ(seen.find("TNField key shift+i"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("TNField key shift+d"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("TNField key q"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("TNField key i"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("TNField key ,"), std::string::npos) << seen;
}

}  // namespace
