// The real program with a fixture page of hero videos in known boxes: moving frames inside the
// video's box and nothing changed outside it, the view's blue where the source is empty, the views
// following the page through a window resize and scrolling, clipped to the page, and a reload that
// leaves no stale view behind. Read off screenshots with ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"
#include "tests/unit/platform/base/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tn::testing::ProgramRun;
using tn::testing::runCommand;
using tn::testing::TestSession;

// The view's background, calibrated (0.357, 0.624, 0.863), and the fixture's band at the page top.
constexpr const char* kBlue = "rgb(91,159,220)";
constexpr const char* kOrange = "rgb(255,128,0)";

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  int bottom() const { return y + height; }
  int right() const { return x + width; }
  bool empty() const { return width <= 0 || height <= 0; }
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
  return out << box.width << "x" << box.height << "+" << box.x << "+" << box.y;
}

Box parseBox(const std::string& text) {
  Box box;
  std::smatch m;
  if (std::regex_search(text, m, std::regex("(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)"))) {
    box = {std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
  }
  return box;
}

bool near(int a, int b, int slack = 2) { return std::abs(a - b) <= slack; }

class HeroVideoE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string program = tn::testing::stagedProgramWithBundle(
        session_, "hero", (fs::path(TN_WEBKIT_FIXTURES) / "hero/main.jsbundle").string());
    program_ = std::make_unique<ProgramRun>(session_, program,
                                            tn::testing::ProgramOptions{{}, {}, session_.home() + "/console.txt"});
    ASSERT_TRUE(tn::testing::runMainUntil([&] {
      window_ = runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program_->pid()), "--name",
                            "^TallyNest\\.AI$"});
      window_ = window_.substr(0, window_.find('\n'));
      return !window_.empty();
    }, 30s)) << "running: " << program_->isRunning() << " " << program_->startError() << "; standard error:\n"
             << tn::testing::TempFolder::read(session_.home() + "/console.txt");
    // Ready once the page is painted (its orange band shows) and the empty view's blue is laid
    // over its box; the native views may show before the page's first frame does.
    ASSERT_TRUE(tn::testing::runMainUntil([&] {
      const auto shot = screenshot("ready");
      const auto blue = colourBox(shot, kBlue);
      return near(blue.width, 200) && near(blue.height, 300) && near(colourBox(shot, kOrange).height, 40);
    }, 40s)) << colourBox(screenshot("ready"), kBlue);
  }

  std::string screenshot(const std::string& name) {
    const std::string shot = session_.home() + "/" + name + "-" + std::to_string(++shots_) + ".png";
    runCommand({"import", "-window", "root", shot});
    return shot;
  }

  // The box around every pixel of the screenshot near colour (empty when there is none).
  static Box colourBox(const std::string& shot, const char* colour) {
    return parseBox(runCommand({"convert", shot, "-alpha", "off", "-fuzz", "3%", "-fill", "magenta", "-opaque", colour,
                                "-fuzz", "0", "-fill", "black", "+opaque", "magenta", "-format", "%@", "info:"}));
  }

  struct Difference {
    Box box;
    long pixels = 0;
  };

  // Where two screenshots differ, past a little noise; within width pixels from the left when given.
  static Difference difference(const std::string& a, const std::string& b, int width = 0) {
    const std::string crop = width > 0 ? std::to_string(width) + "x100000+0+0" : "100%";
    const std::string out = runCommand({"convert", a, b, "-alpha", "off", "-crop", crop, "+repage", "-compose",
                                        "difference", "-composite", "-colorspace", "gray", "-threshold", "6%",
                                        "-format", "%@ %[fx:round(mean*w*h)]", "info:"});
    Difference result;
    result.box = parseBox(out);
    const auto space = out.rfind(' ');
    if (space != std::string::npos) result.pixels = std::stol(out.substr(space + 1));
    if (result.pixels == 0) result.box = {};
    return result;
  }

  // Where the video moves: the difference between a screenshot and the first later one that
  // differs from it by more than pixels (a frame painted since), or the last one taken when none
  // does within deadline.
  Difference motion(const std::string& name, long pixels, std::chrono::milliseconds deadline, int width = 0) {
    const auto first = screenshot(name);
    Difference moved;
    tn::testing::runMainUntil([&] { return (moved = difference(first, screenshot(name), width)).pixels > pixels; },
                              deadline);
    return moved;
  }

  // How long the video here takes to show a new frame: from one screenshot to the first that
  // differs from it. The bound of a check that nothing moves.
  std::chrono::milliseconds frameTime(const std::string& name, int width) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_GT(motion(name, 0, 20s, width).pixels, 0) << "the video never moved";
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }

  TestSession session_;
  std::unique_ptr<ProgramRun> program_;
  std::string window_;
  int shots_ = 0;
};

TEST_F(HeroVideoE2ETest, TheVideoMovesInsideItsBoxAndAnEmptySourceShowsTheBlueBackground) {
  const auto shot = screenshot("page");
  const Box band = colourBox(shot, kOrange);
  ASSERT_FALSE(band.empty());
  const Box hero{band.x + 100, band.y + 200, 480, 270};

  // The page's overlay scroll bar, which fades on its own, lies within its last columns.
  const int pageColumns = band.right() - 24;
  const Difference moving = motion("moving", 2000, 20s, pageColumns);
  ASSERT_GT(moving.pixels, 2000) << moving.box;
  // Frames change inside the video's box, and nothing outside it (left of the scroll bar).
  EXPECT_GE(moving.box.x, hero.x - 1) << moving.box;
  EXPECT_GE(moving.box.y, hero.y - 1) << moving.box;
  EXPECT_LE(moving.box.right(), hero.right() + 1) << moving.box;
  EXPECT_LE(moving.box.bottom(), hero.bottom() + 1) << moving.box;
  EXPECT_GT(moving.box.width, 240) << moving.box;

  const Box blue = colourBox(shot, kBlue);
  EXPECT_TRUE(near(blue.x, band.right() - 60 - 200)) << blue << " band " << band;
  EXPECT_TRUE(near(blue.y, band.y + 200)) << blue << " band " << band;
}

TEST_F(HeroVideoE2ETest, ViewsFollowTheirBoxesThroughAResizeAndScrollingAndStayClippedToThePage) {
  const auto before = screenshot("before");
  const Box band = colourBox(before, kOrange);
  ASSERT_FALSE(band.empty());
  const int pageTop = band.y;

  // A narrower window: the right-aligned box moves with the page's right edge.
  runCommand({"xdotool", "windowsize", "--sync", window_, "1400", "900"});
  Box resizedBand, blue;
  EXPECT_TRUE(tn::testing::runMainUntil([&] {
    const auto shot = screenshot("resized");
    resizedBand = colourBox(shot, kOrange);
    blue = colourBox(shot, kBlue);
    return resizedBand.width < band.width && near(blue.x, resizedBand.right() - 260) && near(blue.width, 200);
  }, 15s)) << "band " << resizedBand << " blue " << blue;

  // The wheel over the video itself scrolls the page: the pointer reaches the page through it.
  runCommand({"xdotool", "mousemove", std::to_string(band.x + 300), std::to_string(pageTop + 300)});
  runCommand({"xdotool", "click", "5"});
  Box movedBand;
  EXPECT_TRUE(tn::testing::runMainUntil([&] {
    movedBand = colourBox(screenshot("wheel"), kOrange);
    return movedBand.empty() || movedBand.height < 40;
  }, 10s)) << movedBand;

  // Then back to the top and down in small steps with the keyboard (focus the page outside the
  // videos first), until the blue box is cut by the page's top edge.
  runCommand({"xdotool", "mousemove", std::to_string(band.x + 20), std::to_string(pageTop + 600)});
  runCommand({"xdotool", "click", "1"});
  runCommand({"xdotool", "key", "Home"});
  Box topBand;
  EXPECT_TRUE(tn::testing::runMainUntil([&] {
    topBand = colourBox(screenshot("home"), kOrange);
    return topBand.y == pageTop && near(topBand.height, 40);
  }, 10s)) << topBand;
  std::string scrolled;
  bool clipped = false;
  for (int step = 0; step < 40 && !clipped; ++step) {
    // Each step waits until the blue box has moved (the page scrolled), or, at the end of the
    // page, for no longer than the deadline.
    const Box previous = blue;
    runCommand({"xdotool", "key", "Down"});
    tn::testing::runMainUntil([&] {
      scrolled = screenshot("scrolled");
      blue = colourBox(scrolled, kBlue);
      return blue.y != previous.y || blue.height != previous.height;
    }, 5s);
    clipped = !blue.empty() && blue.height < 290 && blue.y <= pageTop + 1;
  }
  ASSERT_TRUE(clipped) << blue;
  // Let smooth scrolling settle, then look again.
  Box settled = blue;
  tn::testing::runMainUntil([&] {
    const Box previous = settled;
    scrolled = screenshot("settled");
    settled = colourBox(scrolled, kBlue);
    return settled.y == previous.y && settled.height == previous.height;
  }, 5s);
  if (!settled.empty()) {
    EXPECT_GE(settled.y, pageTop) << settled;  // never over the menu bar
    EXPECT_LT(settled.height, 300) << settled;
  }
  // Nothing above the page changed: the menu bar is as it was.
  const auto crop = [&](const std::string& shot) {
    const std::string out = session_.home() + "/top-" + std::to_string(++shots_) + ".png";
    runCommand({"convert", shot, "-crop", "1400x" + std::to_string(pageTop) + "+0+0", "+repage", out});
    return out;
  };
  if (pageTop > 0) {
    EXPECT_EQ(difference(crop(before), crop(scrolled)).pixels, 0);
  }

  // The video scrolled with the page: it moves only below the page's top, and its box ends 30 px
  // above the blue box's, as in the page.
  // Left of the page's scroll bar, which fades on its own.
  const int videoColumns = band.x + 100 + 480 + 4;
  const Difference moving = motion("scrolled-moving", 500, 10s, videoColumns);
  ASSERT_GT(moving.pixels, 500) << moving.box;
  EXPECT_GE(moving.box.y, pageTop) << moving.box;
  if (!settled.empty()) {
    EXPECT_TRUE(near(moving.box.bottom(), settled.bottom() - 30, 3)) << moving.box << " " << settled;
  }
}

TEST_F(HeroVideoE2ETest, AReloadLeavesNoStaleViewBehind) {
  const Box band = colourBox(screenshot("first"), kOrange);
  ASSERT_FALSE(band.empty());
  // Left of the page's overlay scroll bar, which fades on its own.
  const int pageColumns = band.right() - 24;
  const auto frame = frameTime("frame", pageColumns);
  // Focus the page away from the videos, then press r: the page reloads itself.
  runCommand({"xdotool", "mousemove", std::to_string(band.x + 20), std::to_string(band.y + 600)});
  runCommand({"xdotool", "click", "1"});
  runCommand({"xdotool", "key", "r"});
  Box blue;
  ASSERT_TRUE(tn::testing::runMainUntil([&] {
    blue = colourBox(screenshot("reloaded"), kBlue);
    return near(blue.x, band.x + 300) && near(blue.y, band.y + 500) && near(blue.width, 200);
  }, 30s)) << blue;
  // Only the new page's box is blue, and nothing moves anywhere: the old video went with its page.
  // That nothing moves is seen over four times as long as the old video took to show a new frame
  // (at least 400 ms), once the new page has come to rest: a screenshot and one that far after it
  // the same.
  EXPECT_TRUE(near(blue.height, 120)) << blue;
  const auto window = std::max(4 * frame, std::chrono::milliseconds(400));
  Difference still;
  tn::testing::runMainUntil([&] {
    const auto first = screenshot("still");
    tn::testing::runMainFor(window);
    return (still = difference(first, screenshot("still"), pageColumns)).pixels == 0;
  }, std::max<std::chrono::milliseconds>(10s, 5 * window));
  EXPECT_EQ(still.pixels, 0) << still.box << " over " << window.count() << " ms";
}

}  // namespace
