// A download outlives the runtime that started it; the program quitting mid-transfer leaves no
// partial file behind.

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/integration/modules/app_update/app_update_fixture.h"

namespace tn::testing {
namespace {

constexpr std::uint64_t kImageSize = 8 * 1024 * 1024;

class AppUpdateLifetimeTest : public AppUpdateFixture {};

// Whether process pid has a file open in one of folders that holds at least size bytes: the
// download's file, which no folder need list while it is written.
bool holdsFileOfAtLeast(pid_t pid, const std::vector<std::string>& folders, std::uintmax_t size) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    bool inFolder = false;
    for (const auto& folder : folders) inFolder = inFolder || target.starts_with(folder + "/");
    struct stat info;
    if (inFolder && ::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uintmax_t>(info.st_size) >= size) {
      return true;
    }
  }
  return false;
}

TEST_F(AppUpdateLifetimeTest, ADownloadInFlightRunsToItsEndAfterTheRuntimeGoes) {
  server_.route("/gated", {.size = kImageSize, .gateAfter = 4096});
  download(server_.url("/gated"));
  ASSERT_TRUE(runMainUntil([&] { return server_.requests().size() == 1; }));
  ASSERT_TRUE(live_->invalidateAndWait(std::chrono::seconds(2)));
  live_.reset();
  server_.openGate();
  ASSERT_TRUE(runMainUntil([&] { return workspace_->openedURLs().size() == 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(workspace_->openedURLs().front(), "file://" + destination());
  EXPECT_EQ(tn::testing::TempFolder::read(destination()), HttpTestServer::patternBytes(kImageSize));
  EXPECT_EQ(entries(downloads_), std::vector<std::string>{"TallyNest.AI-linux-1.4.2.deb"});
}

// tn-headless, quitting while a download waits on the server: nothing in its Downloads folder or
// its temporary folder afterwards.
TEST_F(AppUpdateLifetimeTest, QuittingMidTransferLeavesNoPartialFile) {
  server_.route("/gated", {.size = kImageSize, .gateAfter = kImageSize / 2});
  const std::string temporary = root_ + "/tmp";
  g_mkdir_with_parents(temporary.c_str(), 0700);
  g_mkdir_with_parents(downloads_.c_str(), 0755);

  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const std::string downloads = "--downloads=" + downloads_;
    ::execl(TN_HEADLESS_PATH, TN_HEADLESS_PATH, downloads.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  const std::string call = runtime::Value{{"id", 1}, {"module", "TNAppUpdate"}, {"method", "downloadAndOpenDmg"},
                                          {"args", {server_.url("/gated"), "1.4.2"}}}
                               .dump() +
                           "\n";
  ASSERT_EQ(::write(input[1], call.data(), call.size()), static_cast<ssize_t>(call.size()));
  ASSERT_TRUE(runMainUntil([&] { return server_.requests().size() == 1; }));
  // Quit once half the image (all the server sends before its gate) is in the program's file.
  ASSERT_TRUE(runMainUntil([&] { return holdsFileOfAtLeast(child, {temporary, downloads_}, kImageSize / 2); },
                           std::chrono::seconds(30)));
  const std::string quit = "{\"quit\":true}\n";
  ASSERT_EQ(::write(input[1], quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
  ::close(input[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_TRUE(entries(downloads_).empty());
  EXPECT_TRUE(entries(temporary).empty());
}

}  // namespace
}  // namespace tn::testing
