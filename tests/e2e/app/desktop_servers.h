#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

typedef struct _GSubprocess GSubprocess;

namespace tn::testing {

// A window manager or compositor one end-to-end test starts beside the program, in the test's
// session, and ends when the test does. Main thread.
class DesktopServer {
 public:
  // Starts argv with the session's environment; isRunning() tells whether it started.
  DesktopServer(const TestSession& session, const std::vector<std::string>& argv);
  ~DesktopServer();
  DesktopServer(const DesktopServer&) = delete;
  DesktopServer& operator=(const DesktopServer&) = delete;

  bool isRunning() const;

 private:
  GSubprocess* process_ = nullptr;
};

// Openbox on the test run's X display, with a margin along the top of the screen so its work area
// is smaller than the screen, as a panel makes it, and a key that takes the focused window's
// title bar and borders away or gives them back. Ready once the window manager has published its
// work area on the root window.
class OpenboxSession {
 public:
  static constexpr int kTopMargin = 40;
  static constexpr const char* kToggleDecorationsKey = "super+d";  // as xdotool names it

  explicit OpenboxSession(const TestSession& session);
  // Waits until the window manager runs and has published its work area.
  bool waitUntilReady(std::chrono::milliseconds deadline);

 private:
  std::string configFile_;
  DesktopServer server_;
};

// Weston's headless backend on a socket of its own in the session's runtime folder, drawing with
// its software renderer. Ready once the socket accepts clients.
class WestonSession {
 public:
  explicit WestonSession(const TestSession& session);
  const std::string& socket() const { return socket_; }
  bool waitUntilReady(std::chrono::milliseconds deadline);

 private:
  std::string socket_;
  std::string socketPath_;
  DesktopServer server_;
};

}  // namespace tn::testing
