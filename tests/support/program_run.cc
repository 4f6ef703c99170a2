/*
 * Sets up isolated end-to-end test sessions and runs programs in them. TestSession makes a
 * temporary home with config, data, cache, runtime and Downloads folders, starts a private
 * dbus-daemon and reads its address. environment() builds the variables each child of the session
 * gets, and ProgramRun starts an executable with them plus its own options. ProgramRun waits and
 * terminates through runMainUntil, so those calls run the GLib default main context on the
 * caller's thread. The free functions find the staged build, copy it with a replacement bundle,
 * run commands and search lines.
 */
#include "tests/support/program_run.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/base/glib_ptr.h"
#include "tests/support/main_loop.h"

namespace tn::testing {

namespace {

using platform::GCharPtr;

// Runs rm -rf on path without checking whether it succeeded.
void removeTree(const std::string& path) {
  const gchar* argv[] = {"rm", "-rf", path.c_str(), nullptr};
  g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr);
}

// The launcher's children get exactly these entries ("NAME=value") as their environment.
void useEnvironment(GSubprocessLauncher* launcher, const std::vector<std::string>& environment) {
  std::vector<const gchar*> envp;
  for (const auto& entry : environment) envp.push_back(entry.c_str());
  envp.push_back(nullptr);
  g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(envp.data()));
}

}  // namespace

TestSession::TestSession() : TestSession(SessionBusOptions{}) {}

TestSession::TestSession(const SessionBusOptions& bus) {
  GCharPtr dir(g_dir_make_tmp("tn-e2e-XXXXXX", nullptr));
  home_ = dir ? dir.get() : "/tmp";
  // Each subfolder gets mode 0700, and the folders must exist before the bus starts, because its
  // sockets go in runtime.
  for (const char* sub : {"/config", "/data", "/cache", "/runtime", "/Downloads"}) {
    g_mkdir_with_parents((home_ + sub).c_str(), 0700);
  }
  GError* error = nullptr;
  // Either way, a test that dies on the way still takes its bus, and what the bus started, with it.
  if (bus.standardServices) {
    // The services the bus starts (the accessibility bus among them) keep their sockets in this
    // session's runtime folder, not in one that sessions of other test runs share.
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    // Only these three variables are set over the test's inherited environment. The other branch
    // gives the bus the session's full environment.
    g_subprocess_launcher_setenv(launcher, "HOME", home_.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", runtimeDir().c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CACHE_HOME", (home_ + "/cache").c_str(), TRUE);
    g_subprocess_launcher_set_child_setup(launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
    // --print-address=1 writes the address to file descriptor 1, which is the stdout pipe read
    // below. --nofork keeps the daemon as this child, so force_exit in the destructor reaches it.
    bus_ = g_subprocess_launcher_spawn(launcher, &error, "dbus-daemon", "--session", "--nofork", "--print-address=1",
                                       nullptr);
    g_object_unref(launcher);
  } else {
    // The services this bus starts run in the session's home folders, never the real user's.
    const std::string configOption = "--config-file=" + writeBusConfig(bus.serviceDirs);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    // busAddress_ is still empty here and environment() drops the inherited
    // DBUS_SESSION_BUS_ADDRESS, so the bus and the services it starts get no bus address from this
    // environment.
    useEnvironment(launcher, environment());
    g_subprocess_launcher_set_child_setup(launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
    bus_ = g_subprocess_launcher_spawn(launcher, &error, "dbus-daemon", configOption.c_str(), "--nofork",
                                       "--print-address=1", nullptr);
    g_object_unref(launcher);
  }
  // The error is discarded. The empty busAddress_ is how callers learn the bus did not start.
  if (!bus_) {
    g_clear_error(&error);
    return;
  }
  GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(bus_));
  // Blocks until the daemon prints its first line, the address. A daemon that exits first yields
  // null, which leaves the address empty.
  GCharPtr address(g_data_input_stream_read_line_utf8(lines, nullptr, nullptr, nullptr));
  g_object_unref(lines);
  if (address) busAddress_ = address.get();
}

std::string TestSession::writeBusConfig(const std::vector<std::string>& serviceDirs) const {
  // A session bus as dbus-daemon's own session configuration sets it up, but starting only the
  // services found in serviceDirs.
  const std::string path = home_ + "/session-bus.conf";
  std::ofstream config(path);
  config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
         << runtimeDir() << "</listen>\n  <auth>EXTERNAL</auth>\n";
  for (const auto& dir : serviceDirs) config << "  <servicedir>" << dir << "</servicedir>\n";
  // The default policy lets any connection send to any name, own any name and eavesdrop, with no
  // narrower rules after it.
  config << "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
  return path;
}

TestSession::~TestSession() {
  if (bus_) {
    // The bus is killed and reaped before removeTree deletes the runtime folder that holds its
    // socket.
    g_subprocess_force_exit(bus_);
    g_subprocess_wait(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  removeTree(home_);
}

std::vector<std::string> TestSession::environment() const {
  std::vector<std::string> env;
  gchar** inherited = g_get_environ();
  // Inherited entries pass through except HOME, anything starting with XDG_, and the bus address.
  // Those are replaced by the session's values below.
  for (gchar** it = inherited; *it; ++it) {
    const std::string entry = *it;
    const bool replaced = entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
                          entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  g_strfreev(inherited);
  env.push_back("HOME=" + home_);
  env.push_back("XDG_CONFIG_HOME=" + configHome());
  env.push_back("XDG_DATA_HOME=" + dataHome());
  env.push_back("XDG_CACHE_HOME=" + home_ + "/cache");
  env.push_back("XDG_RUNTIME_DIR=" + runtimeDir());
  // With no bus, the variable is left out entirely rather than inherited.
  if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  // Overrides are applied last. Each one removes every entry of that name, the session's own
  // included, and a value adds it back; e.g. {"HOME", nullopt} leaves no HOME at all.
  for (const auto& [name, value] : overrides_) {
    std::erase_if(env, [&](const std::string& entry) { return entry.rfind(name + "=", 0) == 0; });
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

void TestSession::setEnvironment(const std::string& name, std::optional<std::string> value) {
  // nullopt is stored rather than erasing the key, so a removal stays in force for later
  // environment() calls.
  overrides_[name] = std::move(value);
}

ProgramRun::ProgramRun(const TestSession& session, const std::string& executable)
    : ProgramRun(session, executable, ProgramOptions{}) {}

ProgramRun::ProgramRun(const TestSession& session, const std::string& executable, const ProgramOptions& options) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  std::vector<std::string> env = session.environment();
  // The run's entries are appended after the session's, without removing entries of the same name.
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  useEnvironment(launcher, env);
  if (!options.standardErrorPath.empty()) {
    g_subprocess_launcher_set_stderr_file_path(launcher, options.standardErrorPath.c_str());
  }
  std::vector<const gchar*> argv{executable.c_str()};
  for (const auto& argument : options.arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  if (!process_) {
    startError_ = error ? error->message : "unknown error";
    // Said at once: a test that then waits for the program's window would otherwise only time out.
    std::fprintf(stderr, "could not start %s: %s\n", executable.c_str(), startError_.c_str());
  }
  g_clear_error(&error);
}

ProgramRun::~ProgramRun() {
  if (!process_) return;
  terminate();
  g_object_unref(process_);
}

int ProgramRun::pid() const {
  // GLib clears the identifier when it reaps the child, so pid() is -1 both for a failed start and
  // after exit.
  const gchar* id = process_ ? g_subprocess_get_identifier(process_) : nullptr;
  return id ? std::atoi(id) : -1;
}

bool ProgramRun::isRunning() const { return process_ && g_subprocess_get_identifier(process_) != nullptr; }

int ProgramRun::waitForExit(std::chrono::milliseconds deadline) {
  if (!process_) return -1;
  // The flag outlives this call: on a time-out the wait's callback still comes later.
  auto done = std::make_shared<bool>(false);
  g_subprocess_wait_async(
      process_, nullptr,
      [](GObject*, GAsyncResult*, gpointer flag) {
        std::unique_ptr<std::shared_ptr<bool>> held(static_cast<std::shared_ptr<bool>*>(flag));
        **held = true;
      },
      new std::shared_ptr<bool>(done));
  if (!runMainUntil([&] { return *done; }, deadline)) return -1;
  // 128 stands for a program ended by a signal, such as SIGKILL from terminate; otherwise the
  // value is the program's exit code.
  return g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : 128;
}

// Sends SIGTERM and waits 5 s; on time-out it sends SIGKILL and waits for the child without a
// limit.
void ProgramRun::terminate() {
  if (!isRunning()) return;
  g_subprocess_send_signal(process_, SIGTERM);
  if (waitForExit(std::chrono::seconds(5)) < 0) {
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
  }
}

// TN_STAGED_BUILD_DIR is a macro fixed at compile time.
std::string stagedBuildDir() { return TN_STAGED_BUILD_DIR; }

std::string runCommand(const std::vector<std::string>& argv) {
  std::vector<const gchar*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  // Returns empty only when the spawn itself fails. The exit status is not checked, so a failing
  // command still returns whatever it printed, while its standard error is inherited.
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(args.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                    nullptr, &status, nullptr)) {
    return {};
  }
  std::string result = out ? out : "";
  g_free(out);
  return result;
}

bool waitForLogLine(const DiagLogTail& log, const std::string& needle, std::chrono::milliseconds deadline) {
  return runMainUntil([&] { return log.contains(needle); }, deadline);
}

std::string stagedProgram() { return stagedBuildDir() + "/bin/tallynest"; }

std::string stagedProgramWithBundle(const TestSession& session, const std::string& name, const std::string& bundlePath) {
  namespace fs = std::filesystem;
  // The tree lies under the session's home, so removeTree deletes it with the session.
  // std::filesystem errors throw rather than return.
  const fs::path tree = session.home() + "/staged-" + name;
  fs::create_directories(tree / "bin");
  fs::copy(stagedBuildDir() + "/share", tree / "share", fs::copy_options::recursive);
  fs::copy_file(stagedProgram(), tree / "bin/tallynest");
  // overwrite_existing is needed because the recursive copy of share has already put a
  // main.jsbundle there.
  fs::copy_file(bundlePath, tree / "share/tallynest/main.jsbundle", fs::copy_options::overwrite_existing);
  return (tree / "bin/tallynest").string();
}

long indexOfLineContaining(const std::vector<std::string>& lines, const std::string& needle) {
  // Returns the first match only, as a long so that -1 can mean none.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(needle) != std::string::npos) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace tn::testing
