/*
 * Drives and reads the X display through external tools started with runCommand. xdotool finds
 * windows, reads their geometry, and moves and clicks the pointer; ImageMagick's import and
 * convert take and measure screenshots; tesseract reads words. lines splits each tool's output.
 * clickIntoWindow builds on windowGeometry and clickAt, and wordOnScreen works on a screenshot
 * file taken beforehand.
 */
#include "tests/e2e/app/screen_reading.h"

#include <cstdlib>
#include <regex>
#include <sstream>

#include "tests/support/program_run.h"

namespace tn::testing {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    // Empty lines are dropped, so a trailing newline or blank output adds no "" entry.
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

std::vector<std::string> visibleWindowsOf(int pid) {
  // --name ".*" matches every title, including untitled popups.
  return lines(runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", ".*"}));
}

std::optional<Geometry> windowGeometry(const std::string& id) {
  const std::string out = runCommand({"xdotool", "getwindowgeometry", "--shell", id});
  Geometry g;
  auto read = [&](const char* key, int& into) {
    std::smatch m;
    // Each key is searched separately, e.g. "WIDTH=1280" gives 1280. A minus sign is allowed for
    // windows placed partly off screen.
    if (!std::regex_search(out, m, std::regex(std::string(key) + "=(-?\\d+)"))) return false;
    into = std::stoi(m[1]);
    return true;
  };
  // A single missing key makes the whole result nullopt.
  if (!read("X", g.x) || !read("Y", g.y) || !read("WIDTH", g.width) || !read("HEIGHT", g.height)) return std::nullopt;
  return g;
}

bool screenShowsContent(const std::string& shot) {
  runCommand({"import", "-window", "root", shot});
  // fx:standard_deviation is normalised to 0..1 over the whole screenshot.
  const std::string deviation = runCommand({"convert", shot, "-format", "%[fx:standard_deviation]", "info:"});
  char* end = nullptr;
  const double value = std::strtod(deviation.c_str(), &end);
  // When strtod consumes nothing, e.g. empty output from a failed convert, the result is false.
  // Otherwise the deviation must exceed 0.02.
  return end != deviation.c_str() && value > 0.02;
}

void clickAt(int x, int y, int button) {
  const std::string target = "x:" + std::to_string(x) + " y:" + std::to_string(y) + " ";
  // getmouselocation prints e.g. "x:100 y:200 screen:0 ...". rfind(target, 0) == 0 is a
  // starts-with test, and the trailing space in target keeps x:10 from matching x:100.
  if (runCommand({"xdotool", "getmouselocation"}).rfind(target, 0) != 0) {
    runCommand({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
  }
  runCommand({"xdotool", "click", std::to_string(button)});
}

bool clickIntoWindow(const std::string& id) {
  const auto geometry = windowGeometry(id);
  if (!geometry) return false;
  runCommand({"xdotool", "windowfocus", "--sync", id});
  // Clicks 20 pixels in from the bottom-right corner.
  clickAt(geometry->x + geometry->width - 20, geometry->y + geometry->height - 20);
  return true;
}

std::optional<std::pair<int, int>> wordOnScreen(const std::string& shot, const std::string& prefix, int x, int y,
                                                int width, int height) {
  constexpr int kScale = 3;
  const std::string prepared = shot + ".words.png";
  // Crops the region, greys it, enlarges it 300%, inverts it and thresholds it, so light text on
  // the dark shell becomes black on white.
  runCommand({"convert", shot, "-crop",
              std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y),
              "+repage", "-alpha", "off", "-colorspace", "gray", "-resize", std::to_string(kScale * 100) + "%",
              "-negate", "-threshold", "60%", prepared});
  // Tab-separated: level, page, block, paragraph, line, word, left, top, width, height, confidence, text.
  // One thread: on a loaded machine tesseract's spinning worker threads slow it many times over.
  for (const auto& row :
       lines(runCommand({"env", "OMP_THREAD_LIMIT=1", "tesseract", prepared, "stdout", "--psm", "11", "tsv"}))) {
    std::vector<std::string> fields;
    std::istringstream cells(row);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    // Rows with fewer than 12 fields carry no word text and are skipped. fields[11] must start
    // with prefix.
    if (fields.size() < 12 || fields[11].rfind(prefix, 0) != 0) continue;
    const int left = std::stoi(fields[6]), top = std::stoi(fields[7]);
    const int w = std::stoi(fields[8]), h = std::stoi(fields[9]);
    // Maps the word's centre back from the enlarged crop to the screen. E.g. x = 100, left = 60, w
    // = 30 gives 100 + (60 + 15) / 3 = 125.
    return std::make_pair(x + (left + w / 2) / kScale, y + (top + h / 2) / kScale);
  }
  return std::nullopt;
}

}  // namespace tn::testing
