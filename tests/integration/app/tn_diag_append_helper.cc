// Appends numbered entries to a diagnostic log file, as a running copy of the program would.
//   tn_diag_append_helper <log path> <count> <tag>
#include "app/tn_diag.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const long count = std::strtol(argv[2], nullptr, 10);
  // Long entries make a torn or interleaved write easy to see.
  const std::string padding(300, argv[3][0]);
  for (long i = 0; i < count; ++i) {
    tn::diag::logTo(argv[1], std::string(argv[3]) + " " + std::to_string(i) + " " + padding);
  }
  return 0;
}
