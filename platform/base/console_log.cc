#include "platform/base/console_log.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

std::string linePrefix() {
  const auto now = std::chrono::system_clock::now();
  const auto since = now.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  char prefix[160];
  std::snprintf(prefix, sizeof prefix, "%s.%03d %s[%d:%d] ", date, static_cast<int>(millis),
                program_invocation_short_name, static_cast<int>(::getpid()), static_cast<int>(::gettid()));
  return prefix;
}

// A closed pipe on standard error must not end the program: SIGPIPE is held back on this
// thread for the write, and one raised by it is taken before the mask is restored.
void writeWithoutSigpipe(const std::string& line) {
  sigset_t pipeOnly, previous;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  // A SIGPIPE already pending from elsewhere is not ours to swallow.
  const bool alreadyPending = pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous) == 0 &&
                              sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE);
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE && !alreadyPending) {
        const timespec zero{0, 0};
        sigtimedwait(&pipeOnly, nullptr, &zero);
      }
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void consoleLog(std::string_view text) {
  try {
    std::string line = linePrefix();
    line.append(text);
    if (line.empty() || line.back() != '\n') line += '\n';
    writeWithoutSigpipe(line);
  } catch (...) {
    // Out of memory while building a log line: the line is lost, the caller carries on.
  }
}

}  // namespace platform
