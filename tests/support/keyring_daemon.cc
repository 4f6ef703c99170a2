/*
 * Starts gnome-keyring-daemon, limited to its secrets component, as a child process with a given
 * environment, optionally writing it an unlock password, and follows it until it owns the secrets
 * name on the session bus. The constructor takes the bus address from DBUS_SESSION_BUS_ADDRESS in
 * that environment. waitUntilOnBus and end poll busNameHasOwner through runMainUntil, so the GLib
 * default main context runs while they wait. end, pause and resume signal the child, and the
 * destructor calls end before it releases the process object.
 */
#include "tests/support/keyring_daemon.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cstdlib>

#include "tests/support/main_loop.h"

namespace tn::testing {

namespace {

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";

}  // namespace

// Opens, queries and closes a fresh connection on every call. A failed connection, or a call that
// errs or passes its 2000 ms timeout, leaves owned FALSE, so an unreachable bus reads as no owner.
bool busNameHasOwner(const std::string& address, const std::string& name) {
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!connection) return false;
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name.c_str()),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return owned;
}

KeyringDaemon::KeyringDaemon(const std::vector<std::string>& environment, bool unlock, const std::string& password) {
  for (const auto& entry : environment) {
    // Matches the prefix at position 0 and keeps everything after the first '=', e.g.
    // "DBUS_SESSION_BUS_ADDRESS=unix:path=/x" gives "unix:path=/x". If the entry is absent,
    // busAddress_ stays empty and every owner check reports false.
    if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) busAddress_ = entry.substr(entry.find('=') + 1);
  }
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDIN_PIPE);
  std::vector<const gchar*> envp;
  for (const auto& entry : environment) envp.push_back(entry.c_str());
  envp.push_back(nullptr);
  g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(envp.data()));
  // A test that dies on the way still takes the daemon with it.
  g_subprocess_launcher_set_child_setup(launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
  std::vector<const gchar*> argv{"gnome-keyring-daemon", "--components=secrets", "--foreground"};
  if (unlock) argv.push_back("--unlock");
  argv.push_back(nullptr);
  GError* error = nullptr;
  // On failure process_ stays null and pid_ stays -1, so waitUntilOnBus returns false and end,
  // pause and resume do nothing.
  process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  if (!process_) {
    startError_ = error ? error->message : "unknown error";
    g_clear_error(&error);
    return;
  }
  // The identifier is the child's pid as decimal text while it runs. It is read once here, because
  // GLib drops it when it reaps the child.
  pid_ = std::atoi(g_subprocess_get_identifier(process_));
  GOutputStream* input = g_subprocess_get_stdin_pipe(process_);
  // The daemon reads the password up to the end of its input.
  if (unlock) g_output_stream_write_all(input, password.data(), password.size(), nullptr, nullptr, nullptr);
  // Closed whether or not a password was written, so the daemon's input always ends.
  g_output_stream_close(input, nullptr, nullptr);
}

KeyringDaemon::~KeyringDaemon() {
  end();
  if (process_) g_object_unref(process_);
}

bool KeyringDaemon::waitUntilOnBus(std::chrono::milliseconds deadline) const {
  if (!process_) return false;
  return runMainUntil([&] { return busNameHasOwner(busAddress_, kSecretServiceName); }, deadline);
}

// The identifier check skips a daemon already reaped, so the destructor can call end again after
// an explicit end.
void KeyringDaemon::end() {
  if (!process_ || !g_subprocess_get_identifier(process_)) return;
  ::kill(pid_, SIGCONT);
  g_subprocess_send_signal(process_, SIGTERM);
  // GLib reaps the child on its own worker thread, and the identifier goes with it.
  if (!runMainUntil([&] { return g_subprocess_get_identifier(process_) == nullptr; }, std::chrono::seconds(5))) {
    // After 5 s without exit, force_exit sends SIGKILL and the blocking wait reaps the child.
    g_subprocess_force_exit(process_);
    g_subprocess_wait(process_, nullptr, nullptr);
  }
  // Waits up to 5 s for the bus to drop the name, so a daemon started next is not mistaken for
  // this one; the result is ignored.
  runMainUntil([&] { return !busNameHasOwner(busAddress_, kSecretServiceName); }, std::chrono::seconds(5));
}

// The pid_ > 0 test matters because kill(-1, ...) would signal every process the user may signal.
void KeyringDaemon::pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void KeyringDaemon::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

}  // namespace tn::testing
