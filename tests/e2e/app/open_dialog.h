#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tn::testing {

class TestSession;

// A visible window of the process whose title contains title.
std::optional<std::string> visibleWindowTitled(int pid, const std::string& title);

// Turns off GTK's blinking caret and animations for the session's programs, so that a window
// that has finished drawing looks the same from one screenshot to the next.
void settleGtkForScreenshots(const TestSession& session);

// Waits until the X window with that id shows the same picture on two looks in a row: drawn,
// and done loading what it shows. shotPrefix names the screenshots' files.
bool waitUntilWindowSettles(const std::string& id, const std::string& shotPrefix, std::chrono::milliseconds deadline);

// Chooses the file at path in the open dialog titled title that the process shows, as a person
// does: a click into its file list, Ctrl+L, the path typed, Return; each step once the dialog
// has settled from the one before. Needs settleGtkForScreenshots for the session.
bool chooseInOpenDialog(const TestSession& session, int pid, const std::string& title, const std::string& path);

}  // namespace tn::testing
