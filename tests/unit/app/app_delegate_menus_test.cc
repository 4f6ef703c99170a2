/*
 * Checks how the app delegate installs and wires its File and application menu items, and what
 * their actions send. The fixture swaps the shared application's main menu per test and restores
 * it afterwards. describe() flattens a menu into one text line per item, running each item's
 * action with no live runtime and naming the action from what that logs. Parameterised install
 * cases compare those lines and the delegate's log against expected starting menus. Action cases
 * attach a live runtime over a scripted transport and check the single DeviceEventEmitter.emit
 * call and its log line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "runtime/module_registry.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "tests/support/diag_log.h"
#include "tests/support/main_loop.h"
#include "tests/support/scripted_services.h"

namespace {

using platform::kModifierCommand;
using platform::kModifierShift;
using platform::Menu;
using platform::MenuItem;

// Items the program did not make: their action only records that it ran.
std::vector<std::string>& ownActionsRun() {
  // One static list shared by every item own() makes; SetUp and actionOf clear it so a record
  // belongs to the current test or item.
  static std::vector<std::string> run;
  return run;
}

// The action closure records the sender's title, so actionOf can tell a pre-existing item from one
// the delegate rewired. The mask defaults to Command alone.
std::shared_ptr<MenuItem> own(std::string title, std::string key = "", std::uint64_t mask = kModifierCommand) {
  auto item = MenuItem::create(
      std::move(title), [](MenuItem& sender) { ownActionsRun().push_back(sender.title()); }, std::move(key));
  item->setKeyEquivalentModifierMask(mask);
  return item;
}

std::shared_ptr<MenuItem> separator() { return MenuItem::separator(); }

// The item's title and its submenu's title may differ. findSubmenu and the delegate's search look
// at the submenu's title, as in the "Documents" item holding a menu titled "File".
std::shared_ptr<MenuItem> submenuItem(std::string itemTitle, std::string menuTitle,
                                      std::vector<std::shared_ptr<MenuItem>> items) {
  auto menu = Menu::create(std::move(menuTitle));
  for (auto& item : items) menu->addItem(item);
  auto parent = MenuItem::create(std::move(itemTitle));
  parent->setSubmenu(menu);
  return parent;
}

std::shared_ptr<Menu> mainMenu(std::vector<std::shared_ptr<MenuItem>> items) {
  auto menu = Menu::create("Main Menu");
  for (auto& item : items) menu->addItem(item);
  return menu;
}

// The application menu as the program starts with it.
std::shared_ptr<MenuItem> standardAppMenu() {
  // About, a separator and Quit on key q, all with own actions and no target. The installers
  // insert Preferences and Check for Updates after About.
  return submenuItem("TallyNest.AI", "TallyNest.AI", {own("About TallyNest.AI"), separator(), own("Quit TallyNest.AI", "q")});
}

std::shared_ptr<MenuItem> fileMenu(std::vector<std::shared_ptr<MenuItem>> items) {
  return submenuItem("File", "File", std::move(items));
}

// Returns the first item's submenu whose menu title matches, skipping items without a submenu. A
// null menu or no match gives null, and describe() turns that into an empty list.
std::shared_ptr<Menu> findSubmenu(const std::shared_ptr<Menu>& menu, const std::string& title) {
  if (!menu) return nullptr;
  for (const auto& item : menu->items()) {
    if (item->submenu() && item->submenu()->title() == title) return item->submenu();
  }
  return nullptr;
}

class AppDelegateMenusTest : public ::testing::Test {
 protected:
  // The main menu is shared application state, so it is saved here and put back in TearDown. A
  // fresh delegate is made for each test.
  void SetUp() override {
    savedMainMenu_ = platform::Application::shared().mainMenu();
    delegate = AppDelegate::create(tn::testing::scriptedServices());
    ownActionsRun().clear();
  }
  void TearDown() override {
    // A runtime from goLive, or made directly by a test, is invalidated and the main loop is run
    // until its callback fires, so no runtime outlives the test.
    if (live) {
      bool tornDown = false;
      live->invalidate([&] { tornDown = true; });
      EXPECT_TRUE(tn::testing::runMainUntil([&] { return tornDown; }));
    }
    platform::Application::shared().setMainMenu(savedMainMenu_);
  }

  // What running the item's action did: the event it asked for, the window command, or the
  // item's own action. Runs with no live runtime, so nothing reaches a page.
  std::string actionOf(MenuItem& item) {
    // Items without an action, such as a submenu's parent or a separator, describe as "-".
    if (!item.action()) return "-";
    ownActionsRun().clear();
    // The tail sees only lines logged from here on, so the first matching line comes from this
    // item's action.
    tn::testing::DiagLogTail tail;
    item.performAction();
    // An own() item records its title and is reported as "own" before any log line is read.
    if (!ownActionsRun().empty()) return "own";
    for (const auto& line : tail.lines()) {
      // New Window's action logs this line instead of an event line.
      if (line == "File \u2192 New / newDocument:") return "newDocument";
      const std::string prefix = "Event ";
      // With no live runtime, a request logs "Event <name> requested but …", so the word after
      // "Event " is the event name. For example, "Event TNExportRequested requested …" gives
      // "TNExportRequested".
      if (line.starts_with(prefix)) return line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
    }
    // Reached when the action ran but neither recorded nor logged anything recognisable.
    return "?";
  }

  std::string targetOf(const MenuItem& item) {
    const auto target = item.target();
    if (!target) return "-";
    // Compares raw addresses, so the delegate counts only when it is itself the target.
    return target.get() == static_cast<void*>(delegate.get()) ? "delegate" : "other";
  }

  // One line per item: title, key, mask, action, target, represented object; a submenu's items
  // follow indented.
  void describe(const std::shared_ptr<Menu>& menu, std::vector<std::string>& out, const std::string& indent = "") {
    for (const auto& item : menu->items()) {
      // A separator prints as "---" with no key, action or target.
      if (item->isSeparatorItem()) {
        out.push_back(indent + "---");
        continue;
      }
      char mask[32];
      // The # flag prefixes 0x. Command alone prints "0x100000", and Command with Shift prints
      // "0x120000", as in the Check for Updates case.
      std::snprintf(mask, sizeof mask, "%#llx", static_cast<unsigned long long>(item->keyEquivalentModifierMask()));
      std::string line = indent + item->title() + " key=" + item->keyEquivalent() + " mask=" + mask +
                         " action=" + actionOf(*item) + " target=" + targetOf(*item);
      // Only export items carry a represented object. Its text, such as "json", is appended as
      // object=.
      if (item->representedObject()) line += " object=" + *item->representedObject();
      out.push_back(line);
      // A submenu's items follow their parent, indented two more spaces per level.
      if (item->submenu()) describe(item->submenu(), out, indent + "  ");
    }
  }

  // A null menu gives an empty list, which is what the cases expect when no File or application
  // menu exists.
  std::vector<std::string> describe(const std::shared_ptr<Menu>& menu) {
    std::vector<std::string> out;
    if (menu) describe(menu, out);
    return out;
  }

  // Gives the delegate a live runtime whose page-side calls the transport records.
  void goLive() {
    // The runtime gets services of its own. TearDown invalidates it.
    live = runtime::Runtime::create(transport, tn::testing::scriptedServices(), registry);
    delegate->setLiveRuntime(live);
  }

  std::shared_ptr<AppDelegate> delegate;
  runtime::ModuleRegistry registry;
  // Records the page-side function calls and the events the runtime sends, for the action tests to
  // inspect.
  std::shared_ptr<runtime::ScriptedTransport> transport = std::make_shared<runtime::ScriptedTransport>();
  std::shared_ptr<runtime::Runtime> live;

 private:
  std::shared_ptr<Menu> savedMainMenu_;
};

// ---- Installation -------------------------------------------------------------------------------

const std::string kCmd = " mask=0x100000";
// These are describe()'s mask text for Command and for Command with Shift. The constants below are
// full expected describe() lines.
const std::string kCmdShift = " mask=0x120000";

// The Export parent has no action. Each child sends TNExportRequested to the delegate, with its
// format in the represented object. Excel maps to xlsx.
const std::vector<std::string> kExportItems{
    "Export key=" + kCmd + " action=- target=-",
    "  Export as JSON\u2026 key=" + kCmd + " action=TNExportRequested target=delegate object=json",
    "  Export as QIF\u2026 key=" + kCmd + " action=TNExportRequested target=delegate object=qif",
    "  Export as CSV\u2026 key=" + kCmd + " action=TNExportRequested target=delegate object=csv",
    "  Export as Excel\u2026 key=" + kCmd + " action=TNExportRequested target=delegate object=xlsx",
    "  Export as PDF\u2026 key=" + kCmd + " action=TNExportRequested target=delegate object=pdf",
};
// This is the line for a New Window item that was added or rewired: key n, Command only, action
// newDocument.
const std::string kNewWindow = "New Window key=n" + kCmd + " action=newDocument target=delegate";
const std::string kUpload = "Upload Statement key=i" + kCmd + " action=TNImportDataRequested target=delegate";
const std::string kCsv = "Import CSV key=I" + kCmdShift + " action=TNImportCsvRequested target=delegate";
const std::string kLogOut = "Log Out key=" + kCmd + " action=TNLogoutRequested target=delegate";
const std::string kPreferences = "Preferences\u2026 key=," + kCmd + " action=TNPreferencesRequested target=delegate";
const std::string kCheck = "Check for Updates\u2026 key=" + kCmd + " action=TNCheckForUpdatesRequested target=delegate";
// About and Quit keep their own actions and no target. The installers never rewire them.
const std::string kAbout = "About TallyNest.AI key=" + kCmd + " action=own target=-";
const std::string kQuit = "Quit TallyNest.AI key=q" + kCmd + " action=own target=-";

// These are log lines for items newly installed. The "Wired" lines below are for existing items
// that were only re-pointed at the delegate.
const std::string kLogUpload = "Installed File \u2192 Upload Statement menu item";
const std::string kLogCsv = "Installed File \u2192 Import CSV menu item";
const std::string kLogExport = "Installed File \u2192 Export submenu";
const std::string kLogLogOut = "Installed File \u2192 Log Out menu item";
const std::string kLogPreferences = "Installed app menu Preferences\u2026 (\u2318,)";
const std::string kLogCheck = "Installed app menu Check for Updates\u2026";
const std::string kLogNewWindow = "Installed File \u2192 New Window (\u2318N)";
const std::string kLogWiredNewWindow = "Wired File \u2192 New Window (\u2318N) \u2192 newDocument:";
const std::string kLogWiredPreferences = "Wired app menu Preferences/Settings \u2192 TNPreferencesRequested";
const std::string kLogWiredCheck = "Wired app menu Check for Updates \u2192 TNCheckForUpdatesRequested";

// Concatenates the parts in order, so expected lists read in menu order.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct InstallCase {
  const char* name;
  std::function<std::shared_ptr<Menu>()> start;  // the main menu before the installers run
  int runs;                                      // how often the launch's installers run
  std::vector<std::string> file;                 // the File menu afterwards (empty: none found)
  std::vector<std::string> app;                  // the application menu afterwards
  std::vector<std::string> log;
  // Lets gtest print the case's name instead of its bytes in failure messages.
  friend void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }
};

class AppDelegateMenuInstallTest : public AppDelegateMenusTest, public ::testing::WithParamInterface<InstallCase> {};

// Installs into the given starting menu, then compares the whole log line by line, followed by the
// File submenu and the application menu in describe() form.
TEST_P(AppDelegateMenuInstallTest, InstallsWhatIsMissingAndWiresWhatIsThere) {
  const InstallCase& c = GetParam();
  auto menu = c.start();
  platform::Application::shared().setMainMenu(menu);

  tn::testing::DiagLogTail log;
  // Running the pair more than once checks that a second launch only rewires items and adds none.
  for (int run = 0; run < c.runs; ++run) {
    // The launch's order: File and application menu first, New Window once the window is fitted.
    delegate->tn_installFileMenuItems();
    delegate->tn_installNewWindowMenuItem();
  }
  EXPECT_EQ(log.lines(), c.log);

  EXPECT_EQ(describe(findSubmenu(menu, "File")), c.file);
  // The application menu is taken as the first top-level item's submenu. An item without one, as
  // in NoApplicationMenu, gives an empty description.
  const auto appMenu = menu && menu->itemAt(0) ? menu->itemAt(0)->submenu() : nullptr;
  EXPECT_EQ(describe(appMenu), c.app);
}

// Preferences and Check for Updates are inserted right after About, ahead of the separator.
const std::vector<std::string> kStandardApp{kAbout, kPreferences, kCheck, "---", kQuit};
const std::vector<std::string> kAddedApp{kLogPreferences, kLogCheck};
// New File items are appended after a separator, in this order: Upload Statement, Import CSV, the
// Export submenu, Log Out.
const std::vector<std::string> kAddedFile =
    join({{"---", kUpload, kCsv}, kExportItems, {kLogOut}});
const std::vector<std::string> kAddedFileLog{kLogUpload, kLogCsv, kLogExport, kLogLogOut};

// In these cases, New Window goes first in the File menu when no item has key n or the title
// "New". "Import Data" and "Sign Out" count as present, so only a separator, Import CSV and Export
// are added. Running twice logs only the three "Wired" lines the second time.
INSTANTIATE_TEST_SUITE_P(
    StartingMenus, AppDelegateMenuInstallTest,
    ::testing::Values(
        InstallCase{"EmptyFileMenu",
                    [] { return mainMenu({standardAppMenu(), fileMenu({})}); },
                    1,
                    join({{kNewWindow}, kAddedFile}),
                    kStandardApp,
                    join({kAddedFileLog, kAddedApp, {kLogNewWindow}})},
        InstallCase{"ImportDataAndSignOutCount",
                    [] { return mainMenu({standardAppMenu(), fileMenu({own("Import Data", "u"), own("Sign Out")})}); },
                    1,
                    join({{kNewWindow, "Import Data key=u" + kCmd + " action=own target=-",
                           "Sign Out key=" + kCmd + " action=own target=-", "---", kCsv},
                          kExportItems}),
                    kStandardApp,
                    join({{kLogCsv, kLogExport}, kAddedApp, {kLogNewWindow}})},
        InstallCase{"AllFourPresent",
                    [] {
                      // All four File items are present by title, so only New Window is added. No
                      // separator is added, and the existing items keep their own actions.
                      return mainMenu({standardAppMenu(), fileMenu({own("Upload Statement"), own("Import CSV"),
                                                                    own("Export"), own("Log Out")})});
                    },
                    1,
                    {kNewWindow, "Upload Statement key=" + kCmd + " action=own target=-",
                     "Import CSV key=" + kCmd + " action=own target=-", "Export key=" + kCmd + " action=own target=-",
                     "Log Out key=" + kCmd + " action=own target=-"},
                    kStandardApp,
                    join({kAddedApp, {kLogNewWindow}})},
        InstallCase{"FirstItemWithKeyNIsRetitled",
                    [] {
                      // The first item whose key is n is retitled and rewired, whatever its mask.
                      // Here "Blank Ledger" with Command-Shift becomes New Window with Command
                      // alone, while the later "Other" with key n is left alone. The log says
                      // "Wired", not "Installed".
                      return mainMenu({standardAppMenu(), fileMenu({own("Open", "o"),
                                                                    own("Blank Ledger", "n", kModifierCommand | kModifierShift),
                                                                    own("Other", "n")})});
                    },
                    1,
                    join({{"Open key=o" + kCmd + " action=own target=-"}, {kNewWindow},
                          {"Other key=n" + kCmd + " action=own target=-"}, kAddedFile}),
                    kStandardApp,
                    join({kAddedFileLog, kAddedApp, {kLogWiredNewWindow}})},
        InstallCase{"ItemTitledNewIsRetitled",
                    [] { return mainMenu({standardAppMenu(), fileMenu({own("Open", "o"), own("New", "t")})}); },
                    1,
                    join({{"Open key=o" + kCmd + " action=own target=-", kNewWindow}, kAddedFile}),
                    kStandardApp,
                    join({kAddedFileLog, kAddedApp, {kLogWiredNewWindow}})},
        InstallCase{"SubmenuTitledFile",
                    [] { return mainMenu({standardAppMenu(), submenuItem("Documents", "File", {})}); },
                    1,
                    join({{kNewWindow}, kAddedFile}),
                    kStandardApp,
                    join({kAddedFileLog, kAddedApp, {kLogNewWindow}})},
        InstallCase{"NoMainMenu", [] { return std::shared_ptr<Menu>(); }, 1, {}, {}, {}},
        InstallCase{"NoFileMenu",
                    [] { return mainMenu({standardAppMenu(), submenuItem("Edit", "Edit", {own("Copy", "c")})}); },
                    1,
                    {},
                    {kAbout, "---", kQuit},
                    {}},
        InstallCase{"FileItemWithoutSubmenuEndsTheSearch",
                    [] {
                      // The search stops at the first item titled "File", which has no submenu.
                      // Nothing is installed and nothing is logged, and the application menu is
                      // left as it was, just as when no File menu exists.
                      return mainMenu({standardAppMenu(), MenuItem::create("File"), submenuItem("Ledger", "File", {})});
                    },
                    1,
                    {},  // the later menu titled "File" stays empty
                    {kAbout, "---", kQuit},
                    {}},
        InstallCase{"NoApplicationMenu",
                    [] { return mainMenu({MenuItem::create("TallyNest.AI"), fileMenu({})}); },
                    1,
                    join({{kNewWindow}, kAddedFile}),
                    {},
                    join({kAddedFileLog, {kLogNewWindow}})},
        InstallCase{"SettingsKeepsItsTitle",
                    [] {
                      // An existing Settings… item keeps its title but is given key "," with
                      // Command and wired to TNPreferencesRequested. Check for Updates is inserted
                      // after it.
                      return mainMenu({submenuItem("TallyNest.AI", "TallyNest.AI",
                                                   {own("About TallyNest.AI"), own("Settings\u2026", "s"), separator(),
                                                    own("Quit TallyNest.AI", "q")}),
                                       fileMenu({})});
                    },
                    1,
                    join({{kNewWindow}, kAddedFile}),
                    {kAbout, "Settings\u2026 key=," + kCmd + " action=TNPreferencesRequested target=delegate", kCheck,
                     "---", kQuit},
                    join({kAddedFileLog, {kLogWiredPreferences, kLogCheck, kLogNewWindow}})},
        InstallCase{"NoAbout",
                    [] {
                      // Without an About item, Preferences and Check for Updates go to the top of
                      // the application menu.
                      return mainMenu({submenuItem("TallyNest.AI", "TallyNest.AI", {own("Quit TallyNest.AI", "q")}),
                                       fileMenu({})});
                    },
                    1,
                    join({{kNewWindow}, kAddedFile}),
                    {kPreferences, kCheck, kQuit},
                    join({kAddedFileLog, kAddedApp, {kLogNewWindow}})},
        InstallCase{"ExistingCheckForUpdatesKeepsTitleAndShortcut",
                    [] {
                      // An existing Check for Updates keeps its title, its key u with
                      // Command-Shift, and its place after the separator; only its action and
                      // target change. Preferences is still inserted after About.
                      return mainMenu({submenuItem("TallyNest.AI", "TallyNest.AI",
                                                   {own("About TallyNest.AI"), separator(),
                                                    own("Check for Updates", "u", kModifierCommand | kModifierShift),
                                                    own("Quit TallyNest.AI", "q")}),
                                       fileMenu({})});
                    },
                    1,
                    join({{kNewWindow}, kAddedFile}),
                    {kAbout, kPreferences, "---",
                     "Check for Updates key=u" + kCmdShift + " action=TNCheckForUpdatesRequested target=delegate", kQuit},
                    join({kAddedFileLog, {kLogPreferences, kLogWiredCheck, kLogNewWindow}})},
        InstallCase{"RunningTwiceAddsNothing",
                    [] { return mainMenu({standardAppMenu(), fileMenu({})}); },
                    2,
                    join({{kNewWindow}, kAddedFile}),
                    kStandardApp,
                    join({kAddedFileLog, kAddedApp, {kLogNewWindow},
                          {kLogWiredPreferences, kLogWiredCheck, kLogWiredNewWindow}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Called on its own, the Check for Updates installer falls back to just under the last About
// item when there is neither Preferences nor Settings; with no menu it does nothing.
TEST_F(AppDelegateMenusTest, CheckForUpdatesGoesUnderTheLastAboutItem) {
  // There are two About items, so placement after the last one can be told apart from placement
  // after the first.
  auto appMenu = Menu::create("TallyNest.AI");
  for (auto& item : {own("About TallyNest.AI"), separator(), own("About Plans"), own("Quit TallyNest.AI", "q")}) {
    appMenu->addItem(item);
  }
  tn::testing::DiagLogTail log;
  // A null menu is ignored without a log line. The expected log below therefore holds one line,
  // from the second call.
  delegate->tn_installCheckForUpdatesMenuItem(nullptr);
  delegate->tn_installCheckForUpdatesMenuItem(appMenu);

  EXPECT_EQ(log.lines(), std::vector<std::string>{kLogCheck});
  // Check for Updates lands after "About Plans", the last About item, not after the first.
  EXPECT_EQ(describe(appMenu), (std::vector<std::string>{kAbout, "---", "About Plans key=" + kCmd + " action=own target=-",
                                                         kCheck, kQuit}));
}

// ---- Actions ------------------------------------------------------------------------------------

std::shared_ptr<MenuItem> exportItem(std::optional<std::string> object) {
  // The represented object is optional. A missing object and an empty string are separate cases
  // that both fall back to json.
  auto item = MenuItem::create("Export as Something\u2026");
  item->setRepresentedObject(std::move(object));
  return item;
}

struct ActionCase {
  const char* name;
  std::function<void(AppDelegate&)> fire;
  runtime::Value args;  // the device-event emitter's argument list
  std::string log;      // the line, or lines, that report the emit
  friend void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }
};

class AppDelegateMenuActionTest : public AppDelegateMenusTest, public ::testing::WithParamInterface<ActionCase> {};

// The live runtime queues the emit onto the main loop, so the loop runs until the transport sees
// an event. Then exactly one DeviceEventEmitter.emit call must carry the expected argument list.
TEST_P(AppDelegateMenuActionTest, QueuesTheEventThroughTheLiveRuntime) {
  const ActionCase& c = GetParam();
  goLive();
  tn::testing::DiagLogTail log;

  c.fire(*delegate);

  ASSERT_TRUE(tn::testing::runMainUntil([&] { return !transport->events().empty(); }));
  ASSERT_EQ(transport->functionCalls().size(), 1u);
  EXPECT_EQ(transport->functionCalls()[0].module, "DeviceEventEmitter");
  EXPECT_EQ(transport->functionCalls()[0].method, "emit");
  EXPECT_EQ(transport->functionCalls()[0].args, c.args);

  std::string text;
  // The lines are joined so that the whole log, including any extra lines, must equal the expected
  // text.
  for (const auto& line : log.lines()) text += line + "\n";
  EXPECT_EQ(text, c.log + "\n");
}

// The export body is logged as JSON with two-space indentation, with the format on a line of its
// own.
std::string emittedExport(const std::string& format) {
  return "Emitted TNExportRequested to JS body={\n  \"format\": \"" + format + "\"\n}";
}

// The export format comes from the sending item's represented object. A null sender, an item
// without an object and an empty object all send "json". Events without a body send only their
// name and log body=(nil).
INSTANTIATE_TEST_SUITE_P(
    Actions, AppDelegateMenuActionTest,
    ::testing::Values(
        ActionCase{"ImportData", [](AppDelegate& d) { d.tn_requestImportData(nullptr); },
                   runtime::Value::array({"TNImportDataRequested"}), "Emitted TNImportDataRequested to JS body=(nil)"},
        ActionCase{"ImportCsv", [](AppDelegate& d) { d.tn_requestImportCsv(nullptr); },
                   runtime::Value::array({"TNImportCsvRequested"}), "Emitted TNImportCsvRequested to JS body=(nil)"},
        ActionCase{"Logout", [](AppDelegate& d) { d.tn_requestLogout(nullptr); },
                   runtime::Value::array({"TNLogoutRequested"}), "Emitted TNLogoutRequested to JS body=(nil)"},
        ActionCase{"Preferences", [](AppDelegate& d) { d.tn_requestPreferences(nullptr); },
                   runtime::Value::array({"TNPreferencesRequested"}), "Emitted TNPreferencesRequested to JS body=(nil)"},
        ActionCase{"CheckForUpdates", [](AppDelegate& d) { d.tn_requestCheckForUpdates(nullptr); },
                   runtime::Value::array({"TNCheckForUpdatesRequested"}),
                   "Emitted TNCheckForUpdatesRequested to JS body=(nil)"},
        ActionCase{"ExportFormatFromTheItem",
                   [](AppDelegate& d) { d.tn_requestExport(exportItem("qif").get()); },
                   runtime::Value::array({"TNExportRequested", {{"format", "qif"}}}), emittedExport("qif")},
        ActionCase{"ExportWithoutMenuSender", [](AppDelegate& d) { d.tn_requestExport(nullptr); },
                   runtime::Value::array({"TNExportRequested", {{"format", "json"}}}), emittedExport("json")},
        ActionCase{"ExportItemWithoutObject",
                   [](AppDelegate& d) { d.tn_requestExport(exportItem(std::nullopt).get()); },
                   runtime::Value::array({"TNExportRequested", {{"format", "json"}}}), emittedExport("json")},
        ActionCase{"ExportItemWithEmptyObject",
                   [](AppDelegate& d) { d.tn_requestExport(exportItem("").get()); },
                   runtime::Value::array({"TNExportRequested", {{"format", "json"}}}), emittedExport("json")},
        ActionCase{"BridgeEventWithoutBody",
                   [](AppDelegate& d) { d.tn_emitBridgeEvent("TNSomethingRequested"); },
                   runtime::Value::array({"TNSomethingRequested"}), "Emitted TNSomethingRequested to JS body=(nil)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Choosing File ▸ Export ▸ "Export as Excel…" in the installed menu sends its format.
TEST_F(AppDelegateMenusTest, ChoosingExportAsExcelSendsXlsx) {
  // The items are installed before the runtime goes live, so this checks that the action finds the
  // live runtime when it is chosen.
  auto menu = mainMenu({standardAppMenu(), fileMenu({})});
  platform::Application::shared().setMainMenu(menu);
  delegate->tn_installFileMenuItems();
  goLive();

  const auto exportMenu = findSubmenu(findSubmenu(menu, "File"), "Export");
  ASSERT_NE(exportMenu, nullptr);
  const auto excel = exportMenu->itemWithTitle("Export as Excel\u2026");
  ASSERT_NE(excel, nullptr);
  // performAction returns true because the item has an action.
  EXPECT_TRUE(excel->performAction());

  ASSERT_TRUE(tn::testing::runMainUntil([&] { return !transport->events().empty(); }));
  EXPECT_EQ(transport->events(),
            std::vector<runtime::Value>{runtime::Value::array({"TNExportRequested", {{"format", "xlsx"}}})});
}

// With no live runtime every command logs one line and queues nothing.
TEST_F(AppDelegateMenusTest, WithoutLiveRuntimeEachCommandLogsOneLineAndQueuesNothing) {
  // A runtime that is not the delegate's: anything queued anywhere would reach its transport.
  live = runtime::Runtime::create(transport, tn::testing::scriptedServices(), registry);
  // Only lines from the six requests below are collected.
  tn::testing::DiagLogTail log;

  delegate->tn_requestImportData(nullptr);
  delegate->tn_requestImportCsv(nullptr);
  delegate->tn_requestExport(exportItem("pdf").get());
  delegate->tn_requestLogout(nullptr);
  delegate->tn_requestPreferences(nullptr);
  delegate->tn_requestCheckForUpdates(nullptr);

  const std::vector<std::string> expected{
      "Event TNImportDataRequested requested but there is no live runtime instance; dropped",
      "Event TNImportCsvRequested requested but there is no live runtime instance; dropped",
      "Event TNExportRequested requested but there is no live runtime instance; dropped",
      "Event TNLogoutRequested requested but there is no live runtime instance; dropped",
      "Event TNPreferencesRequested requested but there is no live runtime instance; dropped",
      "Event TNCheckForUpdatesRequested requested but there is no live runtime instance; dropped",
  };
  // There must be exactly one line per command, in call order, and the event name is logged even
  // when nothing is sent.
  EXPECT_EQ(log.lines(), expected);

  // Main-queue work runs in order: once this marker arrives, nothing was queued before it.
  live->enqueueJSCall("Marker", "arrived", runtime::Value::array());
  // The loop runs until the transport records a call, and that call must be the marker itself.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return !transport->functionCalls().empty(); }));
  ASSERT_EQ(transport->functionCalls().size(), 1u);
  EXPECT_EQ(transport->functionCalls()[0].module, "Marker");
}

// A delegate that is gone leaves its items inert instead of keeping it alive.
TEST_F(AppDelegateMenusTest, ItemsDoNotKeepTheDelegateAlive) {
  auto menu = mainMenu({standardAppMenu(), fileMenu({})});
  platform::Application::shared().setMainMenu(menu);
  delegate->tn_installFileMenuItems();
  std::weak_ptr<AppDelegate> weak = delegate;
  delegate.reset();
  // Installing menu items must leave no strong reference to the delegate; otherwise the weak
  // pointer would still be live here.
  EXPECT_TRUE(weak.expired());

  tn::testing::DiagLogTail log;
  const auto upload = findSubmenu(menu, "File")->itemWithTitle("Upload Statement");
  ASSERT_NE(upload, nullptr);
  // The action still runs, but with the delegate gone it has no target and logs nothing.
  EXPECT_TRUE(upload->performAction());
  EXPECT_EQ(upload->target(), nullptr);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
