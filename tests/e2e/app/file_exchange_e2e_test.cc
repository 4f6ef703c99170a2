// Upload and export through the sample page with the real GTK file choosers: the test types a
// path into the chooser as a person would and reads the outcome off the page's console and the
// file system. Each key is sent once the state it acts on is there: the focus in the chooser or
// dialog, then in the chooser's field, the typed text in that field (all read off the session's
// accessibility bus), a menu open.
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/app/accessibility_bus.h"
#include "tests/e2e/app/page_console.h"
#include "tests/e2e/app/screen_reading.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"
#include "tests/unit/platform/base/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::AccessibilityBus;
using tn::testing::DiagLogTail;
using tn::testing::Geometry;
using tn::testing::lines;
using tn::testing::windowGeometry;
using tn::testing::wordOnScreen;
using tn::testing::PageConsole;
using tn::testing::ProgramRun;
using tn::testing::runCommand;
using tn::testing::stagedProgram;
using tn::testing::TempFolder;
using tn::testing::TestSession;
using tn::testing::visibleWindowsOf;
using tn::testing::waitForLogLine;

constexpr const char* kOpenTitle = "Choose a bank statement";
constexpr const char* kSaveTitle = "Choose where to save your TallyNest export";
constexpr const char* kRefusedTypeTitle = "File Type Not Accepted";

// A visible window of the process whose title contains title (the search alone also matches
// windows by other names).
std::optional<std::string> visibleWindow(int pid, const std::string& title) {
  for (const auto& id : lines(runCommand({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid), "--name", title}))) {
    if (runCommand({"xdotool", "getwindowname", id}).find(title) != std::string::npos) return id;
  }
  return std::nullopt;
}

class FileExchangeTest : public ::testing::Test {
 protected:
  // Starts the sample page and waits until it has painted; the main window's id.
  std::string launch(ProgramRun& program) {
    EXPECT_TRUE(waitForLogLine(log, "content appeared", 30s)) << testing::PrintToString(log.lines());
    std::optional<std::string> id;
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return (id = visibleWindow(program.pid(), "TallyNest.AI")).has_value(); }, 10s));
    return id.value_or("");
  }

  void focusPage(const std::string& id) {
    ASSERT_TRUE(tn::testing::clickIntoWindow(id));
  }

  // Gives the window with that id the keyboard and waits until an object in it, titled title,
  // has the focus.
  bool focusWindow(const std::string& id, const std::string& title) {
    runCommand({"xdotool", "windowfocus", "--sync", id});
    const bool held = tn::testing::runMainUntil([&] { return accessibility.focusedIn(title).has_value(); }, 10s);
    EXPECT_TRUE(held) << "nothing has the focus in " << title << "\n" << accessibility.dump();
    return held;
  }

  // Waits for the chooser titled title, gives it the keyboard with a click into its file list,
  // and opens its location field (a save chooser's name field), selecting what it holds.
  bool openLocation(ProgramRun& program, const std::string& title) {
    std::optional<std::string> id;
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return (id = visibleWindow(program.pid(), title)).has_value(); }, 15s))
        << "no chooser titled " << title;
    if (!id) return false;
    auto geometry = windowGeometry(*id);
    if (!geometry || !focusWindow(*id, title)) return false;
    tn::testing::clickAt(geometry->x + geometry->width / 2, geometry->y + geometry->height / 2);
    runCommand({"xdotool", "key", "ctrl+l"});
    std::optional<AccessibilityBus::Focus> focus;
    const bool inField =
        tn::testing::runMainUntil([&] { return (focus = accessibility.focusedIn(title)) && focus->editable; }, 10s);
    EXPECT_TRUE(inField) << "focus: " << (focus ? focus->role + " " + focus->name : "none") << "\n" << accessibility.dump();
    if (!inField) return false;
    runCommand({"xdotool", "key", "ctrl+a"});
    return true;
  }

  // File, then Export, then CSV, each found on the screen and clicked; each of the first two opens
  // a menu, a window more, before the next word is looked for.
  bool chooseExportAsCsv(ProgramRun& program, const Geometry& window) {
    auto click = [&](const std::string& word, int x, int y, int width, int height, bool opensMenu) {
      std::optional<std::pair<int, int>> at;
      EXPECT_TRUE(tn::testing::runMainUntil([&] {
        const std::string shot = session.home() + "/menu.png";
        runCommand({"import", "-window", "root", shot});
        return (at = wordOnScreen(shot, word, x, y, width, height)).has_value();
      }, 10s)) << word;
      if (!at) return false;
      const std::size_t windows = visibleWindowsOf(program.pid()).size();
      tn::testing::clickAt(at->first, at->second);
      if (!opensMenu) return true;
      const bool opened =
          tn::testing::runMainUntil([&] { return visibleWindowsOf(program.pid()).size() > windows; }, 10s);
      EXPECT_TRUE(opened) << word << " opened no menu";
      return opened;
    };
    return click("File", window.x, window.y, 400, 28, true) && click("Export", window.x, window.y + 28, 300, 400, true) &&
           click("CSV", window.x + 280, window.y + 28, 400, 400, false);
  }

  // A click on a dialog's text, once the dialog titled title has the keyboard; presses none of its
  // buttons.
  bool clickDialogText(const std::string& id, const std::string& title) {
    const auto at = windowGeometry(id);
    if (!at || !focusWindow(id, title)) return false;
    tn::testing::clickAt(at->x + at->width / 2, at->y + 30);
    return true;
  }

  void uploadThroughTheOpenDialog();

  // Types text into the focused field of the window titled title and presses Return once the
  // field holds it (followed, it may be, by the completion the chooser offers).
  bool typeAndConfirm(const std::string& title, const std::string& text) {
    runCommand({"xdotool", "type", "--delay", "0", text});
    std::optional<AccessibilityBus::Focus> field;
    const bool typed = tn::testing::runMainUntil(
        [&] { return (field = accessibility.focusedIn(title)) && field->editable && field->text.rfind(text, 0) == 0; },
        10s);
    EXPECT_TRUE(typed) << "the field holds " << (field ? field->text : "(no focused field)") << "; typed " << text
                       << "\n" << accessibility.dump();
    if (!typed) return false;
    runCommand({"xdotool", "key", "Return"});
    return true;
  }

  TestSession session;
  DiagLogTail log;
  PageConsole pageConsole{session.home() + "/page-console.txt"};
  // Made before any program starts, which then registers on it.
  AccessibilityBus accessibility{session};
};

// Upload Statement from the menu; the chosen file's location, name and type reach the page.
void FileExchangeTest::uploadThroughTheOpenDialog() {
  const std::string folder = session.home() + "/statements";
  g_mkdir_with_parents(folder.c_str(), 0700);
  {
    FILE* file = std::fopen((folder + "/July.csv").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("date,amount\n", file);
    std::fclose(file);
  }
  ProgramRun program(session, stagedProgram(), pageConsole.options());
  const std::string id = launch(program);
  ASSERT_FALSE(id.empty());
  focusPage(id);

  runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+i"});
  ASSERT_TRUE(openLocation(program, kOpenTitle));
  ASSERT_TRUE(typeAndConfirm(kOpenTitle, folder + "/July.csv"));

  EXPECT_TRUE(tn::testing::runMainUntil([&] { return pageConsole.has("TNSample resolve TNDocumentPicker.pick"); }, 15s))
      << pageConsole.text();
  for (const std::string& part : {R"("uri":"file://)" + folder + R"(/July.csv")", std::string(R"("name":"July.csv")"),
                                  std::string(R"("type":"text/csv")")}) {
    EXPECT_TRUE(pageConsole.has(part)) << part << "\n" << pageConsole.text();
  }
  EXPECT_FALSE(visibleWindow(program.pid(), kOpenTitle)) << "the chooser closed";
}

TEST_F(FileExchangeTest, UploadStatementOpensTheOpenDialogAndThePageGetsTheChosenFile) { uploadThroughTheOpenDialog(); }

// GTK told to use the desktop's portal, on a session bus where none answers: a chooser that went
// to the portal would never show, so GTK's own must.
TEST_F(FileExchangeTest, WithThePortalAskedForButAbsentTheOpenDialogStillShows) {
  session.setEnvironment("GTK_USE_PORTAL", "1");
  uploadThroughTheOpenDialog();
}

// The chooser's filter governs only what it lists; a path typed into its location field can name
// any file. One of another type keeps the chooser open and says why; one of an accepted type then
// goes through.
TEST_F(FileExchangeTest, TheOpenDialogKeepsItsTypesForATypedPath) {
  const std::string folder = session.home() + "/statements";
  g_mkdir_with_parents(folder.c_str(), 0700);
  for (const char* name : {"notes.txt", "July.csv"}) {
    ASSERT_TRUE(g_file_set_contents((folder + "/" + name).c_str(), "date,amount\n", -1, nullptr));
  }
  const std::string picker =
      tn::testing::stagedProgramWithBundle(session, "picker", std::string(TN_WEBKIT_FIXTURES) + "/picker/main.jsbundle");
  ProgramRun program(session, picker, pageConsole.options());
  ASSERT_FALSE(launch(program).empty());

  ASSERT_TRUE(openLocation(program, kOpenTitle));
  ASSERT_TRUE(typeAndConfirm(kOpenTitle, folder + "/notes.txt"));
  std::optional<std::string> why;
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return (why = visibleWindow(program.pid(), kRefusedTypeTitle)).has_value(); }, 10s))
      << pageConsole.text();
  EXPECT_TRUE(visibleWindow(program.pid(), kOpenTitle)) << "the chooser stays open";
  EXPECT_FALSE(pageConsole.has("TNPicker")) << pageConsole.text();

  // The explanation is dismissed with its default button (after a click on its text gives it the
  // keyboard); the chooser is still there to choose again.
  ASSERT_TRUE(clickDialogText(*why, kRefusedTypeTitle));
  runCommand({"xdotool", "key", "Return"});
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return !visibleWindow(program.pid(), kRefusedTypeTitle); }, 10s));
  ASSERT_TRUE(openLocation(program, kOpenTitle));
  ASSERT_TRUE(typeAndConfirm(kOpenTitle, folder + "/July.csv"));

  ASSERT_TRUE(tn::testing::runMainUntil([&] { return pageConsole.has("TNPicker resolve"); }, 15s)) << pageConsole.text();
  EXPECT_TRUE(pageConsole.has(R"("uri":"file://)" + folder + R"(/July.csv")")) << pageConsole.text();
  EXPECT_FALSE(pageConsole.has("notes.txt")) << pageConsole.text();
  EXPECT_FALSE(visibleWindow(program.pid(), kOpenTitle)) << "the chooser closed";
}

TEST_F(FileExchangeTest, ExportFromTheMenuOpensTheSaveDialogAndWritesTheExport) {
  const std::string folder = session.home() + "/exports";
  g_mkdir_with_parents(folder.c_str(), 0700);
  ProgramRun program(session, stagedProgram(), pageConsole.options());
  const std::string id = launch(program);
  ASSERT_FALSE(id.empty());
  auto geometry = windowGeometry(id);
  ASSERT_TRUE(geometry);

  ASSERT_TRUE(chooseExportAsCsv(program, *geometry));

  // The name field holds "tallynest-export"; a whole path replaces it, and the chooser adds the
  // type's extension to a name without it.
  ASSERT_TRUE(openLocation(program, kSaveTitle));
  ASSERT_TRUE(typeAndConfirm(kSaveTitle, folder + "/march"));

  const std::string saved = folder + "/march.csv";
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return pageConsole.has("TNSample resolve TNDocumentSaver.save csv"); }, 15s))
      << pageConsole.text();
  // The keys of the result, in whatever order the page lists them.
  for (const std::string& part : {R"("path":")" + saved + R"(")", R"("uri":"file://)" + saved + R"(")"}) {
    EXPECT_TRUE(pageConsole.has(part)) << part << "\n" << pageConsole.text();
  }
  EXPECT_EQ(TempFolder::read(saved),
            "date,payee,amount\n2026-07-01,Rent,-1250.00\n2026-07-03,Salary,3400.00\n2026-07-05,Groceries,-86.40\n");
}

// The chooser holds a name to the export's type; when the name it adds the extension to names a
// file that exists, the user is asked first, and declining goes back to the chooser.
TEST_F(FileExchangeTest, AnExistingFileNamedByTheAddedExtensionIsReplacedOnlyWhenConfirmed) {
  const std::string folder = session.home() + "/exports";
  g_mkdir_with_parents(folder.c_str(), 0700);
  const std::string march = folder + "/march.csv";
  ASSERT_TRUE(g_file_set_contents(march.c_str(), "old", -1, nullptr));
  ProgramRun program(session, stagedProgram(), pageConsole.options());
  const std::string id = launch(program);
  ASSERT_FALSE(id.empty());
  auto geometry = windowGeometry(id);
  ASSERT_TRUE(geometry);

  // Answers the question with key, after a click on the dialog's text.
  auto answerReplace = [&](const char* key) {
    std::optional<std::string> asked;
    EXPECT_TRUE(tn::testing::runMainUntil([&] { return (asked = visibleWindow(program.pid(), "Replace Existing File")).has_value(); }, 10s));
    if (!asked) return false;
    if (!clickDialogText(*asked, "Replace Existing File")) return false;
    runCommand({"xdotool", "key", key});
    return true;
  };

  ASSERT_TRUE(chooseExportAsCsv(program, *geometry));
  ASSERT_TRUE(openLocation(program, kSaveTitle));
  ASSERT_TRUE(typeAndConfirm(kSaveTitle, folder + "/march"));
  ASSERT_TRUE(answerReplace("Escape"));
  // Back in the chooser; another name this time.
  ASSERT_TRUE(openLocation(program, kSaveTitle));
  ASSERT_TRUE(typeAndConfirm(kSaveTitle, folder + "/april"));
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return pageConsole.has("april.csv"); }, 15s)) << pageConsole.text();
  EXPECT_EQ(TempFolder::read(march), "old");

  ASSERT_TRUE(chooseExportAsCsv(program, *geometry));
  ASSERT_TRUE(openLocation(program, kSaveTitle));
  ASSERT_TRUE(typeAndConfirm(kSaveTitle, folder + "/march"));
  ASSERT_TRUE(answerReplace("alt+r"));
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return pageConsole.has(R"("path":")" + march + "\""); }, 15s)) << pageConsole.text();
  EXPECT_EQ(TempFolder::read(march), TempFolder::read(folder + "/april.csv"));
}

}  // namespace
