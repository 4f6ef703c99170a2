// downloadAndOpenDmg into a Downloads folder on a file system without O_TMPFILE: the hidden file
// an earlier program left there when it ended mid-transfer goes when the next download starts,
// the user's own dot-files stay, and the download's own hidden file is there only while it runs.

#include "platform/base/unnamed_file.h"
#include "platform/base/unnamed_file_leftovers.h"
#include "tests/integration/modules/app_update/app_update_fixture.h"

#include <cerrno>

namespace tn::testing {
namespace {

int refusingUnnamed(const char*, int, mode_t) {
  errno = EOPNOTSUPP;
  return -1;
}

class AppUpdateLeftoversTest : public AppUpdateFixture {
 protected:
  void SetUp() override {
    AppUpdateFixture::SetUp();
    platform::setOpenUnnamedFunctionForTesting(&refusingUnnamed);
  }
  void TearDown() override {
    platform::setOpenUnnamedFunctionForTesting(nullptr);
    AppUpdateFixture::TearDown();
  }
};

TEST_F(AppUpdateLeftoversTest, TheNextDownloadRemovesWhatAnEndedOneLeftAndNothingOfTheUsers) {
  constexpr std::uint64_t kSize = 1024 * 1024;
  write(downloads_ + "/.tn-unnamed-Ended1", "half an image from a program that ended");
  write(downloads_ + "/.TallyNest.AI-linux-1.4.1.deb.tn-Ended2", "a whole image not yet in place");
  write(downloads_ + "/.notes.backup", "the user's");
  write(downloads_ + "/.TallyNest.AI-linux-1.4.1.deb.Ab12Cd", "the user's too");
  server_.route("/gated", {.size = kSize, .gateAfter = kSize / 2});
  listen();
  const auto id = download(server_.url("/gated"));
  ASSERT_TRUE(runMainUntil([&] { return !progress().empty(); }));

  // Mid-transfer: the leftovers are gone, and the download's own hidden file is being written.
  std::vector<std::string> hidden;
  for (const auto& name : entries(downloads_)) {
    if (platform::isUnnamedFileHiddenName(name)) hidden.push_back(name);
  }
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_NE(hidden[0], ".tn-unnamed-Ended1");
  EXPECT_NE(hidden[0], ".TallyNest.AI-linux-1.4.1.deb.tn-Ended2");

  server_.openGate();
  resolved(id);
  EXPECT_EQ(entries(downloads_), (std::vector<std::string>{".TallyNest.AI-linux-1.4.1.deb.Ab12Cd", ".notes.backup",
                                                           "TallyNest.AI-linux-1.4.2.deb"}));
  EXPECT_EQ(TempFolder::read(destination()), HttpTestServer::patternBytes(kSize));
}

}  // namespace
}  // namespace tn::testing
