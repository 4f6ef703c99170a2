/*
 * Redirects standard error into a pipe at construction; restore() puts the saved descriptor back
 * and closes the write end, which lets collected() read the pipe to end of file.
 */
#include "tests/support/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

namespace tn::testing {

StderrCapture::StderrCapture() {
  if (::pipe2(fds_, O_CLOEXEC) != 0) return;
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(fds_[1], STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  restore();
  if (fds_[0] >= 0) ::close(fds_[0]);
}

std::string StderrCapture::collected() {
  restore();
  std::string text;
  if (fds_[0] < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

void StderrCapture::restore() {
  // Returns at once if the pipe never opened or standard error is already back, so the destructor
  // after collected() does nothing.
  if (saved_ < 0) return;
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  ::close(fds_[1]);
  fds_[1] = -1;
  saved_ = -1;
}

}  // namespace tn::testing
