/*
 * Test helpers that drive a GTK open dialog through xdotool and ImageMagick. visibleWindowTitled
 * finds the dialog, and waitUntilWindowSettles takes screenshots until two in a row are
 * byte-identical. chooseInOpenDialog chains these: it finds the dialog, clicks into it, presses
 * Ctrl+L, types the path and presses Return, waiting for the window to settle between steps.
 * Settling only works once settleGtkForScreenshots has turned off the caret blink and animations.
 */
#include "tests/e2e/app/open_dialog.h"

#include <glib.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/app/screen_reading.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace tn::testing {
namespace {

using namespace std::chrono_literals;

// A file that cannot be read gives an empty string, which waitUntilWindowSettles never treats as
// settled.
std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::optional<std::string> visibleWindowTitled(int pid, const std::string& title) {
  for (const auto& id : lines(runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", title}))) {
    // The search can match more than the exact title, so the window's actual name is checked again
    // as a plain substring.
    if (runCommand({"xdotool", "getwindowname", id}).find(title) != std::string::npos) return id;
  }
  return std::nullopt;
}

void settleGtkForScreenshots(const TestSession& session) {
  const std::string folder = session.configHome() + "/gtk-4.0";
  g_mkdir_with_parents(folder.c_str(), 0700);
  std::ofstream(folder + "/settings.ini") << "[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n";
}

bool waitUntilWindowSettles(const std::string& id, const std::string& shotPrefix, std::chrono::milliseconds deadline) {
  // Raw pixels: a PNG would carry the time it was taken.
  const std::string shot = shotPrefix + ".ppm";
  std::string last;
  return runMainUntil([&] {
    runCommand({"import", "-window", id, "ppm:" + shot});
    std::string now = fileText(shot);
    // last starts empty, so the first look never counts and at least two screenshots are taken.
    const bool same = !now.empty() && now == last;
    last = std::move(now);
    return same;
  }, deadline);
}

bool chooseInOpenDialog(const TestSession& session, int pid, const std::string& title, const std::string& path) {
  std::optional<std::string> id;
  if (!runMainUntil([&] { return (id = visibleWindowTitled(pid, title)).has_value(); }, 15s)) return false;
  const std::string shots = session.home() + "/open-dialog";
  if (!waitUntilWindowSettles(*id, shots, 15s)) return false;
  const auto geometry = windowGeometry(*id);
  if (!geometry) return false;
  // The click puts the keyboard focus in the dialog so that the keys below reach it.
  clickAt(geometry->x + geometry->width / 2, geometry->y + geometry->height / 2);
  if (!waitUntilWindowSettles(*id, shots, 10s)) return false;
  runCommand({"xdotool", "key", "ctrl+l"});
  if (!waitUntilWindowSettles(*id, shots, 10s)) return false;
  // Selects any text already in the location entry so that the typed path replaces it.
  runCommand({"xdotool", "key", "ctrl+a"});
  runCommand({"xdotool", "type", "--delay", "20", path});
  if (!waitUntilWindowSettles(*id, shots, 10s)) return false;
  runCommand({"xdotool", "key", "Return"});
  return true;
}

}  // namespace tn::testing
