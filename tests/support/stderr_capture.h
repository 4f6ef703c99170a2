#pragma once

#include <string>

namespace tn::testing {

// Points standard error at a pipe for the life of the object, so a test can read what the
// console log wrote; collected() restores standard error and returns the text. Keep what is
// written under the pipe's capacity (64 KiB) or the writer blocks. Main thread.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string collected();

 private:
  void restore();

  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

}  // namespace tn::testing
