// The real program with a UI layer that goes wrong: the native fallback text on screen when the
// bundle throws or never renders, and the launch log's order when it does. The diagnostic lines
// are read from the program's own console, which carries nothing of other programs writing the
// shared log file at the same time.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tn::testing::ProgramRun;
using tn::testing::runCommand;
using tn::testing::TestSession;

constexpr const char* kBuildStamp = "TN-BUILD-20260802-C";
// The fallback's text colour, calibrated (0.831, 0.659, 0.263), as the screen shows it.
constexpr const char* kGold = "rgb(212,168,67)";

using tn::testing::stagedProgram;
using tn::testing::indexOfLineContaining;


class FallbackTest : public ::testing::Test {
 protected:
  // Starts the program with its console going to a file of the session.
  ProgramRun& launch(const std::string& executable) {
    program_ = std::make_unique<ProgramRun>(session, executable,
                                            tn::testing::ProgramOptions{{}, {}, session.home() + "/console.txt"});
    return *program_;
  }

  // The program's diagnostic lines so far, without the console's prefix; a message's further
  // lines as they are.
  std::vector<std::string> diagLines() const {
    std::ifstream file(session.home() + "/console.txt");
    std::vector<std::string> lines;
    const std::string marker = std::string("[TN-DIAG][") + kBuildStamp + "] ";
    for (std::string line; std::getline(file, line);) {
      const auto at = line.find(marker);
      lines.push_back(at == std::string::npos ? line : line.substr(at + marker.size()));
    }
    return lines;
  }

  bool hasLine(const std::string& needle) const {
    for (const auto& line : diagLines()) {
      if (line.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  bool waitForLine(const std::string& needle, std::chrono::milliseconds deadline) const {
    return tn::testing::runMainUntil([&] { return hasLine(needle); }, deadline);
  }

  // A copy of the staged tree whose UI layer is the fixture bundle of that name.
  std::string programWithBundle(const std::string& fixture) {
    return tn::testing::stagedProgramWithBundle(session, fixture,
                                                (fs::path(TN_WEBKIT_FIXTURES) / fixture / "main.jsbundle").string());
  }

  std::string screenshot(const std::string& name) {
    const std::string shot = session.home() + "/" + name + ".png";
    runCommand({"import", "-window", "root", shot});
    return shot;
  }

  // How many pixels of the screenshot are within a few per cent of colour.
  static long pixelsNear(const std::string& shot, const std::string& colour) {
    const std::string out = runCommand({"convert", shot, "-alpha", "off", "-fuzz", "4%", "-fill", "white", "-opaque",
                                        colour, "-fill", "black", "+opaque", "white", "-format",
                                        "%[fx:round(mean*w*h)]", "info:"});
    return out.empty() ? -1 : std::stol(out);
  }

  // The screen's text as optical character recognition reads it: light text on the dark shell
  // made black on white and enlarged first.
  static std::string readText(const std::string& shot) {
    const std::string prepared = shot + ".ocr.png";
    runCommand({"convert", shot, "-alpha", "off", "-colorspace", "gray", "-resize", "300%", "-negate", "-threshold",
                "60%", prepared});
    // One thread: on a loaded machine tesseract's spinning worker threads slow it many times over.
    return runCommand({"env", "OMP_THREAD_LIMIT=1", "tesseract", prepared, "stdout", "--psm", "6"});
  }

  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
  };

  // Where the gold text is on the screenshot (all zero when there is none).
  static Box goldBox(const std::string& shot) {
    // Gold becomes a marker colour nothing else on the screen has, matched exactly: light text such
    // as the menu bar's titles would pass for white under the fuzz.
    const std::string out = runCommand({"convert", shot, "-alpha", "off", "-fuzz", "15%", "-fill", "magenta", "-opaque",
                                        kGold, "-fuzz", "0", "-fill", "black", "+opaque", "magenta", "-format", "%@",
                                        "info:"});
    Box box;
    std::smatch m;
    if (std::regex_search(out, m, std::regex("(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)"))) {
      box = {std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
    }
    return box;
  }

  // The window's content area on the screen.
  static Box windowFrame(const std::string& window) {
    const std::string out = runCommand({"xdotool", "getwindowgeometry", "--shell", window});
    Box box;
    std::smatch m;
    auto read = [&](const char* key, int& into) {
      if (std::regex_search(out, m, std::regex(std::string(key) + "=(-?\\d+)"))) into = std::stoi(m[1]);
    };
    read("X", box.x);
    read("Y", box.y);
    read("WIDTH", box.width);
    read("HEIGHT", box.height);
    return box;
  }

  // Waits for the fallback to be painted: gold pixels on the screen.
  bool waitForGold(std::string& shot) {
    return tn::testing::runMainUntil([&] { return pixelsNear(shot = screenshot("fallback"), kGold) > 50; }, 10s);
  }

  TestSession session;
  std::unique_ptr<ProgramRun> program_;
};

TEST_F(FallbackTest, ABundleThatThrowsShowsTheFallbackOnScreen) {
  launch(programWithBundle("throws"));
  ASSERT_TRUE(waitForLine("Showing native fallback: JS failed to load:", 30s))
      << testing::PrintToString(diagLines());
  EXPECT_TRUE(hasLine("fixture bundle failed on purpose"));

  std::string shot;
  EXPECT_TRUE(waitForGold(shot)) << "no text in the fallback's gold on the screen";
  const std::string text = readText(shot);
  ASSERT_FALSE(text.empty()) << "nothing read on the screen (is tesseract installed?)";
  EXPECT_NE(text.find(kBuildStamp), std::string::npos) << "read on screen:\n" << text;
  EXPECT_NE(text.find("JS failed to load"), std::string::npos) << "read on screen:\n" << text;
}

TEST_F(FallbackTest, ABundleThatNeverRendersShowsTheNeverPaintedMessageAfterThreeSeconds) {
  launch(programWithBundle("silent"));
  ASSERT_TRUE(waitForLine("post-JS-load +3s: contentAppeared=0", 30s)) << testing::PrintToString(diagLines());
  ASSERT_TRUE(waitForLine("Showing native fallback:", 5s));
  EXPECT_TRUE(hasLine("never painted"));
  EXPECT_FALSE(hasLine("content appeared"));

  std::string shot;
  EXPECT_TRUE(waitForGold(shot)) << "no text in the fallback's gold on the screen";
  const std::string text = readText(shot);
  ASSERT_FALSE(text.empty()) << "nothing read on the screen (is tesseract installed?)";
  EXPECT_NE(text.find(kBuildStamp), std::string::npos) << "read on screen:\n" << text;
  EXPECT_NE(text.find("never painted"), std::string::npos) << "read on screen:\n" << text;
}

// A failure after the page had painted: the text goes over the page's content.
TEST_F(FallbackTest, AFailureAfterContentAppearedCoversThePage) {
  ProgramRun& program = launch(stagedProgram());
  ASSERT_TRUE(waitForLine("content appeared", 30s)) << testing::PrintToString(diagLines());
  // The web engine may start its content process inside a sandbox, a few levels below ours; the
  // kernel keeps its command name cut to 15 characters.
  std::map<int, std::vector<std::pair<int, std::string>>> children;
  std::istringstream table(runCommand({"ps", "-e", "-o", "pid=,ppid=,comm="}));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    int child = 0, parent = 0;
    std::string comm;
    if (fields >> child >> parent >> comm) children[parent].emplace_back(child, comm);
  }
  int killed = 0;
  for (std::vector<int> pending{program.pid()}; !pending.empty();) {
    const int current = pending.back();
    pending.pop_back();
    for (const auto& [child, comm] : children[current]) {
      if (comm == "WebKitWebProces" && kill(child, SIGKILL) == 0) ++killed;
      pending.push_back(child);
    }
  }
  ASSERT_GT(killed, 0) << "no web content process found";
  ASSERT_TRUE(waitForLine("Showing native fallback: JS failed to load:", 10s));

  std::string shot;
  EXPECT_TRUE(waitForGold(shot)) << "no text in the fallback's gold on the screen";
  const std::string text = readText(shot);
  EXPECT_NE(text.find(kBuildStamp), std::string::npos) << "read on screen:\n" << text;
}

// The text stays centred between 40-point margins, within its 140-point band, as the window is
// resized on screen.
TEST_F(FallbackTest, TheFallbackStaysCentredAsTheWindowResizes) {
  ProgramRun& program = launch(programWithBundle("silent"));
  ASSERT_TRUE(waitForLine("Showing native fallback:", 30s)) << testing::PrintToString(diagLines());
  std::string shot;
  ASSERT_TRUE(waitForGold(shot));

  std::string window;
  ASSERT_TRUE(tn::testing::runMainUntil([&] {
    window = runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid()), "--name",
                         "^TallyNest\\.AI$"});
    window = window.substr(0, window.find('\n'));
    return !window.empty();
  }, 10s));

  struct Size {
    int width, height;
  };
  for (const Size size : {Size{1200, 800}, Size{1500, 720}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    runCommand({"xdotool", "windowsize", "--sync", window, std::to_string(size.width), std::to_string(size.height)});
    Box text, frame;
    double bandTop = 0;
    // Laid out anew once the text sits centred between the margins, within its band.
    auto centred = [&] {
      return std::abs(text.x + text.width / 2.0 - (frame.x + frame.width / 2.0)) <= 8 && text.x >= frame.x + 40 &&
             text.x + text.width <= frame.x + frame.width - 40 && text.y >= bandTop &&
             text.y + text.height <= bandTop + 140;
    };
    EXPECT_TRUE(tn::testing::runMainUntil([&] {
      frame = windowFrame(window);
      bandTop = frame.y + (frame.height - 140) / 2.0;
      if (frame.width != size.width || frame.height != size.height) return false;
      text = goldBox(screenshot("resized"));
      return text.width > 0 && centred();
    }, 10s)) << "window " << frame.width << "x" << frame.height << "+" << frame.x << "+" << frame.y << ", text "
             << text.width << "x" << text.height << "+" << text.x << "+" << text.y;
  }
}

// The launch steps come in their fixed order, menu commands included; the load watch's lines come
// after the runtime started loading, and the watchdog last.
TEST_F(FallbackTest, TheLaunchLogIsInOrder) {
  launch(stagedProgram());
  ASSERT_TRUE(waitForLine("8s watchdog:", 30s)) << testing::PrintToString(diagLines());

  const auto lines = diagLines();
  const std::vector<std::string> steps = {
      "AppDelegate launch stamp=TN-BUILD-20260802-C",
      "AppIcon.icns path=",
      "bundleURL=",
      // The File and application menu commands, before the window is adopted and fitted.
      "Installed File \u2192 Upload Statement menu item",
      "Installed File \u2192 Import CSV menu item",
      "Installed File \u2192 Export submenu",
      "Installed File \u2192 Log Out menu item",
      "Installed app menu Preferences\u2026 (\u2318,)",
      "Installed app menu Check for Updates\u2026",
      "Window ready frame=",
      // Installed or wired to an existing item, after the window.
      "File \u2192 New Window (\u2318N)",
      "8s watchdog:",
  };
  long previous = -1;
  for (const auto& step : steps) {
    const long at = indexOfLineContaining(lines, step);
    EXPECT_GT(at, previous) << step << "\n" << testing::PrintToString(lines);
    previous = at;
  }
  const long bundle = indexOfLineContaining(lines, "bundleURL=");
  const long watchdog = indexOfLineContaining(lines, "8s watchdog:");
  for (const char* watch : {"bundle loaded", "content appeared", "post-JS-load +3s: contentAppeared=1"}) {
    const long at = indexOfLineContaining(lines, watch);
    EXPECT_GT(at, bundle) << watch << "\n" << testing::PrintToString(lines);
    EXPECT_LT(at, watchdog) << watch << "\n" << testing::PrintToString(lines);
  }
  EXPECT_FALSE(hasLine("Showing native fallback"));
  EXPECT_TRUE(std::regex_search(lines[watchdog],
                                std::regex("8s watchdog: contentAppeared=1 jsLoaded=1 subviews=\\d+ windowVisible=1")))
      << lines[watchdog];
}

}  // namespace
