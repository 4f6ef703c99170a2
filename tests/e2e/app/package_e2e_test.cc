// The Debian package the build makes, unpacked into a folder of its own as dpkg would lay it out
// under /usr: the tree is complete, the installed program runs from it, and the desktop (`gio
// open`, through the package's desktop entry) hands a tallynest:// URL to the running program.
// It packages the tree the tests run, which keeps the thread checks; users' packages come from
// the release tree by the same packaging, which this checks without a second build.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/app/page_console.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"
#include "tests/unit/platform/base/temp_folder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using tn::testing::PageConsole;
using tn::testing::ProgramOptions;
using tn::testing::ProgramRun;
using tn::testing::TestSession;

// Runs a program found on PATH in the session and returns its exit status (-1: it did not end).
int runTool(const TestSession& session, const std::string& tool, std::vector<std::string> arguments,
            const std::string& output = {}) {
  gchar* path = g_find_program_in_path(tool.c_str());
  if (!path) return -1;
  const std::string executable = path;
  g_free(path);
  ProgramRun run(session, executable, ProgramOptions{std::move(arguments), {}, output});
  return run.waitForExit(120s);
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string packages = session.home() + "/packages";
    ASSERT_EQ(runTool(session, "cpack",
                      {"-G", "DEB", "--config", tn::testing::stagedBuildDir() + "/CPackConfig.cmake", "-B", packages},
                      session.home() + "/cpack.txt"),
              0)
        << tn::testing::TempFolder::read(session.home() + "/cpack.txt");
    for (const auto& entry : fs::directory_iterator(packages)) {
      if (entry.path().extension() == ".deb") deb = entry.path();
    }
    ASSERT_FALSE(deb.empty()) << "cpack made no .deb";
    root = session.home() + "/root";
    ASSERT_EQ(runTool(session, "dpkg-deb", {"-x", deb, root}), 0);
    prefix = root + "/usr";
  }

  std::string field(const std::string& name) const {
    return tn::testing::runCommand({"dpkg-deb", "--field", deb, name});
  }

  TestSession session;
  std::string deb;
  std::string root;
  std::string prefix;
};

TEST_F(PackageTest, LaysOutTheProgramItsResourcesItsIconAndItsDesktopEntry) {
  for (const char* file : {"bin/tallynest", "share/tallynest/main.jsbundle", "share/tallynest/Info.json",
                           "share/tallynest/AppIcon.icns", "share/applications/ai.tallynest.Desktop.desktop",
                           "share/icons/hicolor/scalable/apps/ai.tallynest.Desktop.svg"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
  }
  EXPECT_NE(fs::status(prefix + "/bin/tallynest").permissions() & fs::perms::owner_exec, fs::perms::none);
  // Nothing from the build or the tests travels with the package.
  std::vector<std::string> programs;
  for (const auto& entry : fs::directory_iterator(prefix + "/bin")) programs.push_back(entry.path().filename());
  EXPECT_EQ(programs, std::vector<std::string>{"tallynest"});
}

TEST_F(PackageTest, DependsOnTheDebianRuntimePackages) {
  EXPECT_EQ(field("Package"), "tallynest\n");
  const std::string depends = field("Depends");
  for (const char* package : {"libgtk-4-1", "libwebkitgtk-6.0-4", "libglib2.0-0", "libgtk-4-media-gstreamer",
                              "gstreamer1.0-plugins-good", "gstreamer1.0-libav", "libsodium23"}) {
    EXPECT_NE(depends.find(package), std::string::npos) << package << " missing from: " << depends;
  }
  // Build-time packages are not needed to run it.
  EXPECT_EQ(depends.find("-dev"), std::string::npos) << depends;
}

TEST_F(PackageTest, TheDesktopEntryIsValidAndHandlesTheURLScheme) {
  const std::string entry = prefix + "/share/applications/ai.tallynest.Desktop.desktop";
  EXPECT_EQ(runTool(session, "desktop-file-validate", {entry}, session.home() + "/validate.txt"), 0)
      << tn::testing::TempFolder::read(session.home() + "/validate.txt");
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr));
  auto value = [&](const char* key) {
    gchar* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
    std::string result = text ? text : "";
    g_free(text);
    return result;
  };
  EXPECT_EQ(value("Exec"), "tallynest %u");
  EXPECT_EQ(value("Icon"), "ai.tallynest.Desktop");
  EXPECT_NE(value("MimeType").find("x-scheme-handler/tallynest;"), std::string::npos);
  g_key_file_free(file);
}

TEST_F(PackageTest, TheInstalledProgramRunsAndTheDesktopHandsItAURL) {
  // The program's own standard error, not the shared log file, which other programs write too.
  PageConsole pageConsole(session.home() + "/page-console.txt");
  ProgramRun program(session, prefix + "/bin/tallynest", pageConsole.options());
  ASSERT_TRUE(tn::testing::runMainUntil(
      [&] { return pageConsole.has("content appeared") && pageConsole.has("TallyNestMobile rendered"); }, 30s))
      << pageConsole.text();

  // The desktop finds the handler of the scheme among the installed entries, as after dpkg's
  // trigger, and starts "tallynest %u" from PATH; that launch hands the URL to the running one.
  ASSERT_EQ(runTool(session, "update-desktop-database", {prefix + "/share/applications"}), 0);
  session.setEnvironment("XDG_DATA_DIRS", prefix + "/share:/usr/share");
  session.setEnvironment("PATH", prefix + "/bin:" + g_getenv("PATH"));
  const std::string url = "tallynest://auth/callback?code=from-the-desktop";
  ASSERT_EQ(runTool(session, "gio", {"open", url}, session.home() + "/gio.txt"), 0)
      << tn::testing::TempFolder::read(session.home() + "/gio.txt");

  const std::string received = "TNSample event url {\"url\":\"" + url + "\"}";
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return pageConsole.count(received) > 0; }, 20s))
      << "page console:\n" << pageConsole.text();
  // Then one more URL the same way: URLs reach the page in the order they are handed over, so a
  // second delivery of the first would have come before this one.
  const std::string marker = "tallynest://auth/callback?code=marker";
  ASSERT_EQ(runTool(session, "gio", {"open", marker}, session.home() + "/gio.txt"), 0)
      << tn::testing::TempFolder::read(session.home() + "/gio.txt");
  ASSERT_TRUE(tn::testing::runMainUntil(
      [&] { return pageConsole.has("TNSample event url {\"url\":\"" + marker + "\"}"); }, 20s))
      << "page console:\n" << pageConsole.text();
  EXPECT_EQ(pageConsole.count(received), 1u) << pageConsole.text();
  EXPECT_TRUE(program.isRunning());
}

}  // namespace
