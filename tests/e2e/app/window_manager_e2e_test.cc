// The real program on the test run's X display under a real window manager, which frames the
// window with a title bar and borders and keeps a strip of the screen out of the work area.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "tests/e2e/app/desktop_servers.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::DiagLogTail;
using tn::testing::OpenboxSession;
using tn::testing::ProgramRun;
using tn::testing::runCommand;
using tn::testing::TestSession;
using tn::testing::waitForLogLine;

struct Box {
  long x = 0, y = 0, width = 0, height = 0;
  bool within(const Box& area) const {
    return x >= area.x && y >= area.y && x + width <= area.x + area.width && y + height <= area.y + area.height;
  }
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << "{" << box.x << ", " << box.y << ", " << box.width << " x " << box.height << "}";
}

// The numbers of an xprop CARDINAL line ("NAME(CARDINAL) = 1, 2, 3"), or none when unset.
std::vector<long> cardinals(const std::vector<std::string>& argv) {
  const std::string out = runCommand(argv);
  const auto equals = out.find(" = ");
  std::vector<long> values;
  if (out.find("(CARDINAL)") == std::string::npos || equals == std::string::npos) return values;
  std::istringstream fields(out.substr(equals + 3));
  for (std::string field; std::getline(fields, field, ',');) values.push_back(std::stol(field));
  return values;
}

// The program's client window (the one holding its content), titled "TallyNest.AI".
std::string programWindow(int pid) {
  std::istringstream ids(
      runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^TallyNest\\.AI$"}));
  std::string id;
  std::getline(ids, id);
  return id;
}

// The client window's content area on the screen, from xwininfo.
std::optional<Box> contentBox(const std::string& id) {
  const std::string out = runCommand({"xwininfo", "-id", id});
  Box box;
  std::smatch m;
  auto read = [&](const char* label, long& into) {
    if (!std::regex_search(out, m, std::regex(std::string(label) + ":\\s*(-?\\d+)"))) return false;
    into = std::stol(m[1]);
    return true;
  };
  if (!read("Absolute upper-left X", box.x) || !read("Absolute upper-left Y", box.y) || !read("Width", box.width) ||
      !read("Height", box.height)) {
    return std::nullopt;
  }
  return box;
}

TEST(WindowManagerTest, TheFramedWindowFillsTheWorkAreaAndFollowsItsDecorations) {
  TestSession session;
  OpenboxSession windowManager(session);
  ASSERT_TRUE(windowManager.waitUntilReady(30s)) << "openbox did not start; ./tn deps installs it";
  const std::vector<long> workarea = cardinals({"xprop", "-root", "_NET_WORKAREA"});
  ASSERT_GE(workarea.size(), 4u);
  const Box area{workarea[0], workarea[1], workarea[2], workarea[3]};

  DiagLogTail log;
  ProgramRun program(session, tn::testing::stagedBuildDir() + "/bin/tallynest");
  ASSERT_TRUE(waitForLogLine(log, "content appeared", 30s)) << testing::PrintToString(log.lines());

  // The window manager frames the window and reports its frame; the framed window fills the
  // work area, not more. Waits for the window to settle with the decorations wanted (with or
  // without a title bar), then checks it.
  auto expectFitted = [&](bool decorated, const char* when) {
    std::string id;
    std::vector<long> extents;
    std::optional<Box> content;
    Box outline;
    const bool fitted = tn::testing::runMainUntil([&] {
      id = programWindow(program.pid());
      if (id.empty()) return false;
      extents = cardinals({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
      content = contentBox(id);
      // _NET_FRAME_EXTENTS: left, right, top, bottom.
      // Without its title bar the window keeps a thin border on every side.
      if (extents.size() != 4 || !content || (extents[2] > extents[3]) != decorated) return false;
      outline = {content->x - extents[0], content->y - extents[2], content->width + extents[0] + extents[1],
                 content->height + extents[2] + extents[3]};
      return outline.within(area) && outline.width == area.width && outline.height == area.height;
    }, 10s);
    EXPECT_FALSE(id.empty()) << when << ": no program window";
    EXPECT_EQ(extents.size(), 4u) << when << ": the window manager did not frame the window";
    EXPECT_TRUE(fitted) << when << ": the window with its frame " << outline << " (extents "
                        << testing::PrintToString(extents) << ") does not fill the work area " << area;
    return id;
  };

  const std::string id = expectFitted(true, "at launch");
  ASSERT_FALSE(id.empty());

  // The window manager takes the title bar away, then gives it back: the window follows and goes
  // on filling the work area.
  runCommand({"xdotool", "windowactivate", "--sync", id});
  runCommand({"xdotool", "key", "--clearmodifiers", OpenboxSession::kToggleDecorationsKey});
  expectFitted(false, "without decorations");
  runCommand({"xdotool", "key", "--clearmodifiers", OpenboxSession::kToggleDecorationsKey});
  expectFitted(true, "with decorations again");
}

}  // namespace
