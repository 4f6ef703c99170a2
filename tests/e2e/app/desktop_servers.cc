/*
 * Runs a window manager or compositor beside a test program and ties it to the test's lifetime.
 * DesktopServer spawns argv with the session's environment; on destruction it sends SIGTERM, runs
 * the main loop for up to five seconds while waiting, then forces an exit. OpenboxSession writes
 * its config file before starting openbox, and WestonSession names its socket after the test's
 * pid. Each waitUntilReady polls with runMainUntil for a sign that its server is up.
 */
#include "tests/e2e/app/desktop_servers.h"

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/main_loop.h"

namespace tn::testing {

namespace {

// Called from the initializer of configFile_, which is declared before server_, so the file exists
// before openbox starts.
std::string openboxConfig(const TestSession& session) {
  const std::string path = session.home() + "/openbox-rc.xml";
  std::ofstream(path) << "<?xml version=\"1.0\"?>\n"
                         "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                         "  <margins><top>"
                      << OpenboxSession::kTopMargin
                      << "</top><bottom>0</bottom><left>0</left><right>0</right></margins>\n"
                         "  <desktops><number>1</number></desktops>\n"
                         "  <keyboard><keybind key=\"W-d\"><action name=\"ToggleDecorations\"/></keybind>"
                         "</keyboard>\n"
                         "</openbox_config>\n";
  return path;
}

}  // namespace

// envp and args point into env and argv, which outlive the spawn. A failed spawn leaves process_
// null, with the error dropped.
DesktopServer::DesktopServer(const TestSession& session, const std::vector<std::string>& argv) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  const std::vector<std::string> env = session.environment();
  std::vector<const gchar*> envp;
  for (const auto& entry : env) envp.push_back(entry.c_str());
  envp.push_back(nullptr);
  g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(envp.data()));
  std::vector<const gchar*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  process_ = g_subprocess_launcher_spawnv(launcher, args.data(), nullptr);
  g_object_unref(launcher);
}

// The asynchronous wait needs the main loop running to set done. If it does not finish in time,
// force_exit and a blocking wait end and reap the process.
DesktopServer::~DesktopServer() {
  if (!process_) return;
  if (isRunning()) {
    g_subprocess_send_signal(process_, SIGTERM);
    bool done = false;
    g_subprocess_wait_async(
        process_, nullptr, [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; }, &done);
    if (!runMainUntil([&] { return done; }, std::chrono::seconds(5))) {
      g_subprocess_force_exit(process_);
      g_subprocess_wait(process_, nullptr, nullptr);
    }
  }
  g_object_unref(process_);
}

// The identifier becomes null once the process has exited.
bool DesktopServer::isRunning() const { return process_ && g_subprocess_get_identifier(process_) != nullptr; }

OpenboxSession::OpenboxSession(const TestSession& session)
    : configFile_(openboxConfig(session)),
      server_(session, {"openbox", "--sm-disable", "--config-file", configFile_}) {}

// With kTopMargin 40, expected is "_NET_WORKAREA(CARDINAL) = 0, 40,", and rfind(expected, 0) == 0
// tests for that prefix.
bool OpenboxSession::waitUntilReady(std::chrono::milliseconds deadline) {
  // Openbox publishes the work area after it has taken over the screen; a work area without the
  // margin is a window manager's left over from before.
  const std::string expected = "_NET_WORKAREA(CARDINAL) = 0, " + std::to_string(kTopMargin) + ",";
  return runMainUntil([&] {
    return server_.isRunning() &&
           runCommand({"xprop", "-root", "_NET_WORKAREA"}).rfind(expected, 0) == 0;
  }, deadline);
}

// For example, pid 1234 gives socket "tn-wayland-1234" in runtimeDir. socket_ is declared first,
// so the later initializers can use it.
WestonSession::WestonSession(const TestSession& session)
    : socket_("tn-wayland-" + std::to_string(getpid())),
      socketPath_(session.runtimeDir() + "/" + socket_),
      server_(session, {"weston", "--backend=headless-backend.so", "--use-pixman", "--socket=" + socket_,
                        "--width=1920", "--height=1080", "--idle-time=0", "--no-config"}) {}

// Returns false if weston exits or the deadline passes first.
bool WestonSession::waitUntilReady(std::chrono::milliseconds deadline) {
  // Weston binds and listens in one step, so clients may connect once the socket file is there.
  return runMainUntil([&] { return server_.isRunning() && g_file_test(socketPath_.c_str(), G_FILE_TEST_EXISTS); },
                      deadline);
}

}  // namespace tn::testing
