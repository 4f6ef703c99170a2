#include "app/tn_diag.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The one test against the real /tmp/tn-diag.log: it reads only what was appended after it
// started, since the file holds the entries of every earlier run.
TEST(TNDiagRealLogTest, AppendsToTheFixedLogFile) {
  struct stat before;
  const off_t start = ::stat(tn::diag::kLogPath, &before) == 0 ? before.st_size : 0;
  const std::string token = "probe-" + std::to_string(::getpid()) + "-" + std::to_string(g_get_real_time());

  TNDiag("real log %@ flag=%d count=%lu missing=%@", token, true, 3ul, std::optional<int>());

  std::ifstream file(tn::diag::kLogPath, std::ios::binary);
  ASSERT_TRUE(file) << "no log file at " << tn::diag::kLogPath;
  file.seekg(start);
  const std::string appended((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(appended.find(" +0000 real log " + token + " flag=1 count=3 missing=(null)\n"), std::string::npos)
      << appended;
}

}  // namespace
