#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tn::testing {

// The non-empty lines of text.
std::vector<std::string> lines(const std::string& text);

// An X window's place and size on the screen.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// Every visible X window of the process, whatever its title; a menu or popover that opens is one
// more.
std::vector<std::string> visibleWindowsOf(int pid);

// The geometry of the X window with that id, as xdotool reports it.
std::optional<Geometry> windowGeometry(const std::string& id);

// Moves the pointer to (x, y) on the screen, once it is there, and clicks the button. xdotool's
// synchronous move waits 15 s for a motion that never comes when the pointer already stands there
// (where the test before left it), so the move is made only when it is needed.
void clickAt(int x, int y, int button = 1);

// Gives the X window with that id the keyboard focus, with a click near its bottom-right corner
// (inside the page, clear of the menu bar); false when the window has no geometry.
bool clickIntoWindow(const std::string& id);

// Whether the screen shows more than one flat colour: a screenshot is taken into shot and its
// standard deviation read.
bool screenShowsContent(const std::string& shot);

// Where a word stands on a screenshot, as optical character recognition reads it: the centre of
// the first word that starts with prefix inside the region {x, y, width, height} of the screen.
// Light text on the dark shell is made black on white and enlarged first.
std::optional<std::pair<int, int>> wordOnScreen(const std::string& shot, const std::string& prefix, int x, int y,
                                                int width, int height);

}  // namespace tn::testing
