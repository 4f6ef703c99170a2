/*
 * Records the log's size when the reader is made as the start offset. Each read reopens the file,
 * seeks to that offset and returns the lines after it, with a leading timestamp removed.
 */
#include "tests/support/diag_log.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace tn::testing {

DiagLogTail::DiagLogTail(std::string path) : path_(std::move(path)) {
  struct stat info {};
  // A missing file leaves the offset at 0, so a log created later is read from its start.
  if (stat(path_.c_str(), &info) == 0) offset_ = info.st_size;
}

std::vector<std::string> DiagLogTail::lines() const {
  std::ifstream file(path_, std::ios::binary);
  std::vector<std::string> result;
  if (!file) return result;
  file.seekg(offset_);
  // Only a timestamp at the very start of a line, ending in "+0000 ", is removed; other lines pass
  // through as they are.
  static const std::regex datePrefix(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \+0000 )");
  std::string line;
  while (std::getline(file, line)) result.push_back(std::regex_replace(line, datePrefix, ""));
  return result;
}

std::vector<std::string> DiagLogTail::linesContaining(std::string_view needle) const {
  std::vector<std::string> result;
  for (auto& line : lines()) {
    if (line.find(needle) != std::string::npos) result.push_back(std::move(line));
  }
  return result;
}

}  // namespace tn::testing
