// The sample page's Update card in the real program: Check for Updates… from the menu puts the
// focus in the address field, a person types the address of an image served on 127.0.0.1 and
// presses Download update. The image, a Debian package, lands in the session's Downloads folder
// with progress on the page, and the desktop opens it with the handler registered for its type,
// or, with none, the call ends in E_OPEN and the image stays.
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "tests/e2e/app/accessibility_bus.h"
#include "tests/e2e/app/page_console.h"
#include "tests/support/http_test_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"
#include "tests/unit/platform/base/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::AccessibilityBus;
using tn::testing::HttpTestServer;
using tn::testing::PageConsole;
using tn::testing::ProgramRun;
using tn::testing::runCommand;
using tn::testing::stagedProgram;
using tn::testing::TestSession;

constexpr std::uint64_t kImageSize = 2 * 1024 * 1024;

// One member header of an ar archive: name, time, owner, group, mode, size, each padded.
std::string arMember(const std::string& name, std::uint64_t size) {
  char header[61];
  std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10llu`\n", name.c_str(), "0", "0", "0", "100644",
                static_cast<unsigned long long>(size));
  return std::string(header, 60);
}

// A package of exactly size bytes (size even), laid out as dpkg lays one out, so that GIO's content
// sniffing agrees with the .deb name: the ar magic, debian-binary, then the payload.
std::string packageBytes(std::uint64_t size) {
  std::string bytes = "!<arch>\n" + arMember("debian-binary", 4) + "2.0\n";
  const std::uint64_t payload = size - bytes.size() - 60;
  bytes += arMember("data.tar.xz", payload);
  bytes += HttpTestServer::patternBytes(payload);
  return bytes;
}

std::string sha256Of(const std::string& bytes) {
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                              bytes.size());
  std::string text = digest;
  g_free(digest);
  return text;
}

void writeFile(const std::string& path, const std::string& text) {
  gchar* folder = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(folder, 0755);
  g_free(folder);
  std::ofstream(path) << text;
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.route("/TallyNest-1.4.2.deb", {.text = package, .gateAfter = gateAfter()});
    // The session's own Downloads folder, named the XDG way.
    writeFile(session.configHome() + "/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"" + downloads() + "\"\n");
  }

  // Where the server holds the image back until the gate opens; past the end: never.
  virtual std::uint64_t gateAfter() const { return kImageSize + 1; }

  std::string downloads() const { return session.home() + "/Fetched"; }
  std::string saved() const { return downloads() + "/TallyNest.AI-linux-1.4.2.deb"; }
  std::string openedCopy() const { return session.home() + "/opened-by-stand-in.deb"; }
  std::string openedPath() const { return session.home() + "/opened-by-stand-in.path"; }

  // A desktop entry that stands in for the software installer: a script that keeps a copy of the
  // file it is given and, last, the path it was given, each in one rename.
  void registerStandIn() {
    const std::string script = session.home() + "/stand-in-installer.sh";
    writeFile(script, "#!/bin/sh\ncp \"$1\" \"" + openedCopy() + ".part\" && mv \"" + openedCopy() + ".part\" \"" +
                          openedCopy() + "\"\nprintf %s \"$1\" > \"" + openedPath() + ".part\" && mv \"" +
                          openedPath() + ".part\" \"" + openedPath() + "\"\n");
    ASSERT_EQ(g_chmod(script.c_str(), 0755), 0);
    writeFile(session.dataHome() + "/applications/tn-installer-stand-in.desktop",
              "[Desktop Entry]\nType=Application\nName=Installer stand-in\nNoDisplay=true\n"
              "Exec=" + script + " %f\nMimeType=application/vnd.debian.binary-package;\n");
    writeFile(session.configHome() + "/mimeapps.list",
              "[Default Applications]\napplication/vnd.debian.binary-package=tn-installer-stand-in.desktop\n");
  }

  // The system's data folders as the program sees them, without their applications folders, so
  // that no installer this machine happens to have handles the package.
  void hideSystemHandlers() {
    const std::string shared = session.home() + "/system-data";
    g_mkdir_with_parents(shared.c_str(), 0755);
    for (const gchar* const* folder = g_get_system_data_dirs(); *folder; ++folder) {
      GDir* entries = g_dir_open(*folder, 0, nullptr);
      if (!entries) continue;
      while (const gchar* name = g_dir_read_name(entries)) {
        if (std::string(name) == "applications") continue;
        const std::string link = shared + "/" + name;
        // The first folder that has a name wins, as in the search order.
        const bool linked = symlink((std::string(*folder) + "/" + name).c_str(), link.c_str()) == 0;
        ASSERT_TRUE(linked || errno == EEXIST) << link << ": " << g_strerror(errno);
      }
      g_dir_close(entries);
    }
    session.setEnvironment("XDG_DATA_DIRS", shared);
  }

  // Whether an object with that role and name has the focus (of its window or open menu).
  bool hasFocus(const std::string& role, const std::string& name) const {
    for (const auto& focus : accessibility.focusedObjects()) {
      if (focus.role == role && focus.name == name) return true;
    }
    return false;
  }

  // Waits until an object with that role and name has the focus.
  bool waitForFocus(const std::string& role, const std::string& name) {
    const bool held = tn::testing::runMainUntil([&] { return hasFocus(role, name); }, 10s);
    EXPECT_TRUE(held) << "want " << role << " \"" << name << "\" focused\n" << accessibility.dump();
    return held;
  }

  // Starts the program, then does what a person does: a click on the page, Check for Updates…
  // from the application menu with the keyboard (its third item), the address, the version and
  // the checksum (when one is given) typed, and Download update pressed. Each key waits for the
  // state it acts on (the page or a menu item focused, the menu closed); the keys typed into the
  // page need none, as the page takes its keys in the order they were pressed.
  void downloadThroughThePage(ProgramRun& program, const std::string& checksum = "") {
    // The program's own page console, not the shared diagnostic log: programs of other test
    // runs may be writing there at the same time.
    ASSERT_TRUE(tn::testing::runMainUntil(
        [&] { return pageConsole.has("TNSample resolve TNAppUpdate.getInstalledVersion"); }, 30s))
        << pageConsole.text();
    std::string window;
    ASSERT_TRUE(tn::testing::runMainUntil([&] {
      window = runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program.pid()), "--name",
                           "^TallyNest\\.AI$"});
      return !window.empty();
    }, 10s));
    window = window.substr(0, window.find('\n'));
    runCommand({"xdotool", "windowfocus", "--sync", window});
    runCommand({"xdotool", "mousemove", "--window", window, "600", "140", "click", "1"});
    ASSERT_TRUE(waitForFocus("widget", "WebKitWebView"));
    runCommand({"xdotool", "key", "F10"});
    ASSERT_TRUE(waitForFocus("menu item", "About TallyNest.AI"));
    runCommand({"xdotool", "key", "Down", "Down"});
    ASSERT_TRUE(waitForFocus("menu item", "Check for Updates…"));
    runCommand({"xdotool", "key", "Return"});
    ASSERT_TRUE(tn::testing::runMainUntil([&] { return pageConsole.has("TNSample event TNCheckForUpdatesRequested"); }, 10s))
        << pageConsole.text();
    // The page put its focus on the address field as it logged the event; the menu closes.
    ASSERT_TRUE(tn::testing::runMainUntil([&] { return !hasFocus("menu item", "Check for Updates…"); }, 10s))
        << accessibility.dump();
    // The first Tab gives the page the keyboard back; the page's focus is on the address field.
    runCommand({"xdotool", "key", "Tab"});
    ASSERT_TRUE(waitForFocus("widget", "WebKitWebView"));
    runCommand({"xdotool", "type", "--delay", "0", server.url("/TallyNest-1.4.2.deb")});
    runCommand({"xdotool", "key", "Tab"});
    runCommand({"xdotool", "type", "--delay", "0", "1.4.2"});
    runCommand({"xdotool", "key", "Tab"});
    if (!checksum.empty()) runCommand({"xdotool", "type", "--delay", "0", checksum});
    // Past the signature field, left empty (this build carries no update key), to the button.
    runCommand({"xdotool", "key", "Tab", "Tab", "Return"});
  }

  // The line the page logs when the download call settles, once it has.
  std::optional<std::string> settledLine() const {
    const std::string text = pageConsole.text();
    for (const char* kind : {"TNSample resolve TNAppUpdate.downloadAndOpenDmg", "TNSample reject TNAppUpdate.downloadAndOpenDmg"}) {
      const auto at = text.find(kind);
      if (at != std::string::npos) return text.substr(at, text.find('\n', at) - at);
    }
    return std::nullopt;
  }

  const std::string package = packageBytes(kImageSize);
  HttpTestServer server;
  TestSession session;
  PageConsole pageConsole{session.home() + "/page-console.txt"};
  // Made before any program starts, which then registers on it.
  AccessibilityBus accessibility{session};
};

TEST_F(UpdateTest, ThePackageIsSavedWithProgressCheckedAndOpenedByTheRegisteredInstaller) {
  registerStandIn();
  ProgramRun program(session, stagedProgram(), pageConsole.options());
  downloadThroughThePage(program, sha256Of(package));
  std::optional<std::string> line;
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return (line = settledLine()).has_value(); }, 30s)) << pageConsole.text();
  EXPECT_NE(line->find("resolve"), std::string::npos) << *line;
  EXPECT_NE(line->find("\"path\":\"" + saved() + "\""), std::string::npos) << *line;
  EXPECT_NE(line->find("\"uri\":\"file://" + saved() + "\""), std::string::npos) << *line;
  const std::string last = "TNSample event TNAppUpdateProgress {\"bytesWritten\":" + std::to_string(kImageSize) +
                           ",\"totalBytes\":" + std::to_string(kImageSize) + "}";
  EXPECT_TRUE(pageConsole.has(last)) << pageConsole.text();
  EXPECT_EQ(tn::testing::TempFolder::read(saved()), package);
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return g_file_test(openedPath().c_str(), G_FILE_TEST_EXISTS); }, 10s));
  EXPECT_EQ(tn::testing::TempFolder::read(openedPath()), saved());
  EXPECT_EQ(tn::testing::TempFolder::read(openedCopy()), package);
}

TEST_F(UpdateTest, WithNoHandlerForPackagesTheOpenFailsAndThePackageStays) {
  hideSystemHandlers();
  ProgramRun program(session, stagedProgram(), pageConsole.options());
  downloadThroughThePage(program);
  std::optional<std::string> line;
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return (line = settledLine()).has_value(); }, 30s)) << pageConsole.text();
  EXPECT_NE(line->find("reject"), std::string::npos) << *line;
  EXPECT_NE(line->find("E_OPEN: Downloaded DMG but could not open it"), std::string::npos) << *line;
  EXPECT_EQ(tn::testing::TempFolder::read(saved()), package);
}

// Quitting while the server holds the rest of the image back: the program ends normally and
// leaves no partial image in Downloads, nor a temporary file in its temporary folder.
class UpdateQuitTest : public UpdateTest {
 protected:
  std::uint64_t gateAfter() const override { return kImageSize / 2; }
};

TEST_F(UpdateQuitTest, QuittingMidDownloadLeavesNoPartialFile) {
  const std::string temporary = session.home() + "/tmp";
  g_mkdir_with_parents(temporary.c_str(), 0700);
  auto options = pageConsole.options();
  options.environment.push_back("TMPDIR=" + temporary);
  ProgramRun program(session, stagedProgram(), options);
  downloadThroughThePage(program);
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return pageConsole.has("TNSample event TNAppUpdateProgress"); }, 30s))
      << pageConsole.text();
  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+q"});
  EXPECT_EQ(program.waitForExit(20s), 0);
  server.openGate();
  EXPECT_FALSE(settledLine().has_value());
  for (const auto& folder : {downloads(), temporary}) {
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    const char* left = dir ? g_dir_read_name(dir) : nullptr;
    EXPECT_EQ(left, nullptr) << folder << " holds " << left;
    if (dir) g_dir_close(dir);
  }
}

}  // namespace
