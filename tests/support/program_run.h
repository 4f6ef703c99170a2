#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/diag_log.h"

typedef struct _GSubprocess GSubprocess;

namespace tn::testing {

// How a test session's bus starts services on demand: as a desktop session's does (every
// service the system installs), or only those in serviceDirs.
struct SessionBusOptions {
  bool standardServices = true;
  std::vector<std::string> serviceDirs;
};

// A private session bus and home folders for one end-to-end test, so launches of the program in
// different tests never meet as one single-instance application, and no test touches the real
// user's configuration. Uses the display of the test run (Xvfb under ./tn test).
class TestSession {
 public:
  TestSession();
  explicit TestSession(const SessionBusOptions& bus);
  ~TestSession();
  TestSession(const TestSession&) = delete;
  TestSession& operator=(const TestSession&) = delete;

  const std::string& home() const { return home_; }
  std::string configHome() const { return home_ + "/config"; }
  std::string dataHome() const { return home_ + "/data"; }
  // The environment a program of this session runs with.
  std::vector<std::string> environment() const;
  // Sets a variable for the programs this session runs from now on; none removes it.
  void setEnvironment(const std::string& name, std::optional<std::string> value);
  // The folder runtime files go in (XDG_RUNTIME_DIR), private to the user as the desktop's is.
  std::string runtimeDir() const { return home_ + "/runtime"; }
  // The session bus's address; empty when it could not be started.
  const std::string& busAddress() const { return busAddress_; }

 private:
  std::string writeBusConfig(const std::vector<std::string>& serviceDirs) const;

  std::string home_;
  std::map<std::string, std::optional<std::string>> overrides_;
  std::string busAddress_;
  GSubprocess* bus_ = nullptr;
};

// What a program run gets besides the session: arguments after the program's name, environment
// entries ("NAME=value") added to the session's, and a file its standard error goes to (empty:
// inherited).
struct ProgramOptions {
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string standardErrorPath;
};

// One run of a program in a test session.
class ProgramRun {
 public:
  ProgramRun(const TestSession& session, const std::string& executable);
  ProgramRun(const TestSession& session, const std::string& executable, const ProgramOptions& options);
  ~ProgramRun();  // ends the program when it still runs
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  int pid() const;
  bool isRunning() const;
  // Why the program could not be started; empty when it was.
  const std::string& startError() const { return startError_; }
  // Waits until the program exits; returns its exit status, or -1 on time-out.
  int waitForExit(std::chrono::milliseconds deadline);
  void terminate();

 private:
  GSubprocess* process_ = nullptr;
  std::string startError_;
};

// The folder the build staged bin/tallynest and share/tallynest/ in.
std::string stagedBuildDir();
// The staged program, bin/tallynest in that folder.
std::string stagedProgram();
// A copy of the staged tree in the session's home whose UI layer is the bundle at bundlePath;
// the copied program's path. Each name gets its own copy.
std::string stagedProgramWithBundle(const TestSession& session, const std::string& name, const std::string& bundlePath);

// Index of the first line containing needle, or -1.
long indexOfLineContaining(const std::vector<std::string>& lines, const std::string& needle);

// Runs a command line and returns its standard output (empty on failure).
std::string runCommand(const std::vector<std::string>& argv);

// Waits (running the main context) until the diagnostic log has a line containing needle.
bool waitForLogLine(const DiagLogTail& log, const std::string& needle, std::chrono::milliseconds deadline);

}  // namespace tn::testing
