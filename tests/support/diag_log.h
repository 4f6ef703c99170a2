#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tn::testing {

// Reads what was appended to the diagnostic log after the reader was made, so tests that share
// the log file see only their own lines. The date prefix of each line is stripped.
class DiagLogTail {
 public:
  explicit DiagLogTail(std::string path = "/tmp/tn-diag.log");

  // Every line appended so far (date removed from lines that carry one).
  std::vector<std::string> lines() const;
  // Lines containing needle.
  std::vector<std::string> linesContaining(std::string_view needle) const;
  bool contains(std::string_view needle) const { return !linesContaining(needle).empty(); }

 private:
  std::string path_;
  long long offset_ = 0;
};

}  // namespace tn::testing
