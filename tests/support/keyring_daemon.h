#pragma once

#include <chrono>
#include <string>
#include <vector>

typedef struct _GSubprocess GSubprocess;

namespace tn::testing {

// Whether a name has an owner on the bus at address (an unreachable bus has none).
bool busNameHasOwner(const std::string& address, const std::string& name);

// Debian's GNOME Keyring daemon with its secrets component only, started by the test itself in
// the environment given (its HOME, XDG folders and session bus), never through bus activation.
// With unlock, the password is given on standard input and the login keyring is created with it
// or unlocked by it; without, the daemon starts with its collections locked. Ended by its
// process id when the object goes, or by end().
class KeyringDaemon {
 public:
  KeyringDaemon(const std::vector<std::string>& environment, bool unlock, const std::string& password = "keyring-pw");
  ~KeyringDaemon();
  KeyringDaemon(const KeyringDaemon&) = delete;
  KeyringDaemon& operator=(const KeyringDaemon&) = delete;

  // Waits until the daemon owns org.freedesktop.secrets on the bus of its environment.
  bool waitUntilOnBus(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
  int pid() const { return pid_; }
  // Ends the daemon (SIGTERM, then SIGKILL) and waits until its name has left the bus.
  void end();
  // Stops or resumes the daemon (SIGSTOP, SIGCONT): a service on the bus that does not answer.
  void pause();
  void resume();
  const std::string& startError() const { return startError_; }

 private:
  GSubprocess* process_ = nullptr;
  int pid_ = -1;
  std::string busAddress_;
  std::string startError_;
};

}  // namespace tn::testing
