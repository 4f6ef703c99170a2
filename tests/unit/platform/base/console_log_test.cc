/*
 * Checks what consoleLog writes to standard error. Each call must produce one line with a
 * millisecond timestamp, program name, process id and thread id. Lines from concurrent threads
 * must stay whole, and a write to a pipe with no reader must not end the process. Output is
 * gathered through StderrCapture.
 */
#include "platform/base/console_log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "tests/support/stderr_capture.h"

namespace platform {
namespace {

using tn::testing::StderrCapture;

TEST(ConsoleLogTest, OneLineWithDateProcessAndIds) {
  StderrCapture capture;
  consoleLog("[TN-DIAG][stamp] hello");
  const std::string text = capture.collected();
  // The expected line is "date time.millis name[pid:tid] message\n". The name group stops at the
  // first '[', so the bracketed ids split off, and the message follows verbatim.
  const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} ([^\[]+)\[(\d+):(\d+)\] \[TN-DIAG\]\[stamp\] hello\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match, line)) << text;
  EXPECT_EQ(match[1].str(), program_invocation_short_name);
  EXPECT_EQ(std::stoi(match[2].str()), ::getpid());
  EXPECT_EQ(std::stoi(match[3].str()), ::gettid());
}

// Four threads of fifty calls make exactly 200 lines. Each line must end with one thread tag and
// all 200 payload bytes, so two writes mixing inside a line fail either the pattern or the count.
TEST(ConsoleLogTest, ConcurrentLinesDoNotInterleave) {
  StderrCapture capture;
  const std::string payload(200, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) consoleLog("thread" + std::to_string(t) + " " + payload);
    });
  }
  for (auto& thread : threads) thread.join();
  std::istringstream lines(capture.collected());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(std::regex_search(line, std::regex(" thread[0-3] p{200}$"))) << line;
  }
  EXPECT_EQ(count, 200);
}

TEST(ConsoleLogTest, ClosedStderrPipeDoesNotEndTheProgram) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);  // nobody reads: a write raises SIGPIPE unless consoleLog holds it back
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  consoleLog("into a closed pipe");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fds[1]);
  // Still here, and no SIGPIPE left pending to strike later.
  sigset_t pending;
  // Reading the pending set catches a SIGPIPE that was blocked during the write and would be
  // delivered once unblocked.
  sigemptyset(&pending);
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace
}  // namespace platform
