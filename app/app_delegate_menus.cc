// Menu commands: the File and application menu items and the events they send to the UI layer.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_delegate.h"
#include "app/tn_diag.h"
#include "runtime/runtime.h"
#include "runtime/transport.h"

namespace {

using platform::kModifierCommand;
using platform::kModifierShift;
using platform::Menu;
using platform::MenuItem;

// Pairs a menu title with the format string that the export event carries.
struct ExportFormat {
  std::string_view title;
  std::string_view format;
};

// The entries of File ▸ Export, in menu order.
constexpr std::array<ExportFormat, 5> kExportFormats{{
    {"Export as JSON\u2026", "json"},
    {"Export as QIF\u2026", "qif"},
    {"Export as CSV\u2026", "csv"},
    {"Export as Excel\u2026", "xlsx"},
    {"Export as PDF\u2026", "pdf"},
}};

// Used when the sender or its represented object is missing or empty.
constexpr std::string_view kDefaultExportFormat = "json";

// A case-sensitive substring match, so both "Settings…" and "Preferences…" match their words.
bool titleContains(const MenuItem& item, std::string_view text) { return item.title().find(text) != std::string::npos; }

// The submenu of the first top-level item titled "File", or whose submenu is titled "File";
// null when there is no main menu, no such item, or that item has no submenu.
std::shared_ptr<Menu> findFileMenu() {
  const std::shared_ptr<Menu>& mainMenu = platform::Application::shared().mainMenu();
  if (!mainMenu) return nullptr;
  for (const auto& item : mainMenu->items()) {
    const std::shared_ptr<Menu>& submenu = item->submenu();
    // Example: an item titled File with no submenu returns null at once, which ends the search
    // even if a later item would match.
    if (item->title() == "File" || (submenu && submenu->title() == "File")) return submenu;
  }
  return nullptr;
}

}  // namespace

MenuItem::Action AppDelegate::tn_menuAction(void (AppDelegate::*method)(MenuItem*)) {
  // Held weakly, so a menu never keeps the delegate alive; once it is gone the item does nothing.
  std::weak_ptr<AppDelegate> weakSelf = shared_from_this();
  return [weakSelf, method](MenuItem& sender) {
    // The chosen item is passed on as the sender.
    if (auto self = weakSelf.lock()) ((*self).*method)(&sender);
  };
}

void AppDelegate::tn_installNewWindowMenuItem() {
  const std::shared_ptr<Menu> fileMenu = findFileMenu();
  if (!fileMenu) return;

  // The first item titled New or New Window, or bound to key n, is taken over and retitled New
  // Window with ⌘N; no second item is added.
  for (const auto& item : fileMenu->items()) {
    if (item->title() == "New" || item->title() == "New Window" || item->keyEquivalent() == "n") {
      item->setAction(tn_menuAction(&AppDelegate::newDocument));
      item->setTarget(weak_from_this());
      item->setTitle("New Window");
      item->setKeyEquivalent("n");
      item->setKeyEquivalentModifierMask(kModifierCommand);
      TNDiag("Wired File \u2192 New Window (\u2318N) \u2192 newDocument:");
      return;
    }
  }

  // With no such item, a new one goes at the top of the File menu.
  auto item = MenuItem::create("New Window", tn_menuAction(&AppDelegate::newDocument), "n");
  item->setKeyEquivalentModifierMask(kModifierCommand);
  item->setTarget(weak_from_this());
  fileMenu->insertItem(item, 0);
  TNDiag("Installed File \u2192 New Window (\u2318N)");
}

void AppDelegate::tn_installFileMenuItems() {
  const std::shared_ptr<Menu> fileMenu = findFileMenu();
  if (!fileMenu) return;

  // Commands the menu already has are left exactly as they are.
  bool uploadPresent = false;
  bool csvPresent = false;
  bool exportPresent = false;
  bool logoutPresent = false;
  for (const auto& item : fileMenu->items()) {
    const std::string& title = item->title();
    // Either title counts, so an existing Import Data item stops Upload Statement from being
    // added.
    if (title == "Import Data" || title == "Upload Statement") uploadPresent = true;
    if (title == "Import CSV") csvPresent = true;
    if (title == "Export") exportPresent = true;
    if (title == "Log Out" || title == "Sign Out") logoutPresent = true;
  }

  // The separator is added only when at least one of the four commands is missing; with all four
  // present, nothing is appended.
  if (!(uploadPresent && csvPresent && exportPresent && logoutPresent)) {
    fileMenu->addItem(MenuItem::separator());
    if (!uploadPresent) {
      auto item = MenuItem::create("Upload Statement", tn_menuAction(&AppDelegate::tn_requestImportData), "i");
      item->setKeyEquivalentModifierMask(kModifierCommand);
      item->setTarget(weak_from_this());
      fileMenu->addItem(item);
      TNDiag("Installed File \u2192 Upload Statement menu item");
    }
    if (!csvPresent) {
      auto item = MenuItem::create("Import CSV", tn_menuAction(&AppDelegate::tn_requestImportCsv), "I");
      item->setKeyEquivalentModifierMask(kModifierCommand | kModifierShift);
      item->setTarget(weak_from_this());
      fileMenu->addItem(item);
      TNDiag("Installed File \u2192 Import CSV menu item");
    }
    // A top-level Export item stops the submenu from being added, even if that item has no submenu
    // of its own.
    if (!exportPresent) tn_installExportSubmenu(fileMenu);
    if (!logoutPresent) {
      auto item = MenuItem::create("Log Out", tn_menuAction(&AppDelegate::tn_requestLogout));
      item->setTarget(weak_from_this());
      fileMenu->addItem(item);
      TNDiag("Installed File \u2192 Log Out menu item");
    }
  }

  // Runs whether or not any File items were added, but only when a File menu was found.
  tn_installPreferencesMenuItem();
}

void AppDelegate::tn_installExportSubmenu(const std::shared_ptr<Menu>& fileMenu) {
  if (!fileMenu) return;
  auto exportMenu = Menu::create("Export");
  for (const ExportFormat& entry : kExportFormats) {
    auto item = MenuItem::create(std::string(entry.title), tn_menuAction(&AppDelegate::tn_requestExport));
    item->setTarget(weak_from_this());
    // The format string rides on the item and is read back by tn_requestExport.
    item->setRepresentedObject(std::string(entry.format));
    exportMenu->addItem(item);
  }
  auto parent = MenuItem::create("Export");
  parent->setSubmenu(exportMenu);
  fileMenu->addItem(parent);
  TNDiag("Installed File \u2192 Export submenu");
}

void AppDelegate::tn_installPreferencesMenuItem() {
  const std::shared_ptr<Menu>& mainMenu = platform::Application::shared().mainMenu();
  if (!mainMenu || mainMenu->numberOfItems() == 0) return;
  // The application menu is taken to be the first top-level item's submenu.
  const std::shared_ptr<Menu> appMenu = mainMenu->itemAt(0)->submenu();
  if (!appMenu) return;

  std::shared_ptr<MenuItem> existing;
  for (const auto& item : appMenu->items()) {
    // The first item containing either word wins.
    if (titleContains(*item, "Preferences") || titleContains(*item, "Settings")) {
      existing = item;
      break;
    }
  }

  if (existing) {
    // The item keeps its own title ("Settings…" stays "Settings…").
    existing->setAction(tn_menuAction(&AppDelegate::tn_requestPreferences));
    existing->setTarget(weak_from_this());
    existing->setKeyEquivalent(",");
    existing->setKeyEquivalentModifierMask(kModifierCommand);
    TNDiag("Wired app menu Preferences/Settings \u2192 TNPreferencesRequested");
  } else {
    auto item = MenuItem::create("Preferences\u2026", tn_menuAction(&AppDelegate::tn_requestPreferences), ",");
    item->setKeyEquivalentModifierMask(kModifierCommand);
    item->setTarget(weak_from_this());
    std::size_t index = 0;
    // The new item goes just after the first About item; with no About item it goes at the top.
    for (std::size_t i = 0; i < appMenu->numberOfItems(); ++i) {
      if (titleContains(*appMenu->itemAt(i), "About")) {
        index = i + 1;
        break;
      }
    }
    appMenu->insertItem(item, index);
    TNDiag("Installed app menu Preferences\u2026 (\u2318,)");
  }

  tn_installCheckForUpdatesMenuItem(appMenu);
}

void AppDelegate::tn_installCheckForUpdatesMenuItem(const std::shared_ptr<Menu>& appMenu) {
  if (!appMenu) return;

  for (const auto& item : appMenu->items()) {
    if (titleContains(*item, "Check for Updates")) {
      // Its title and shortcut stay as they are.
      item->setAction(tn_menuAction(&AppDelegate::tn_requestCheckForUpdates));
      item->setTarget(weak_from_this());
      TNDiag("Wired app menu Check for Updates \u2192 TNCheckForUpdatesRequested");
      return;
    }
  }

  auto item = MenuItem::create("Check for Updates\u2026", tn_menuAction(&AppDelegate::tn_requestCheckForUpdates));
  item->setTarget(weak_from_this());
  // Just under Preferences or Settings; else under the last About item; else at the top.
  std::size_t index = 0;
  // Example: with About at 0 and Preferences at 2, index is 3; with About at 0 and 4 and no
  // Preferences, the loop runs on and index ends at 5.
  for (std::size_t i = 0; i < appMenu->numberOfItems(); ++i) {
    const MenuItem& candidate = *appMenu->itemAt(i);
    if (titleContains(candidate, "Preferences") || titleContains(candidate, "Settings")) {
      index = i + 1;
      break;
    }
    if (titleContains(candidate, "About")) index = i + 1;
  }
  appMenu->insertItem(item, index);
  TNDiag("Installed app menu Check for Updates\u2026");
}

void AppDelegate::tn_requestImportData(MenuItem*) { tn_emitBridgeEvent("TNImportDataRequested"); }

void AppDelegate::tn_requestImportCsv(MenuItem*) { tn_emitBridgeEvent("TNImportCsvRequested"); }

void AppDelegate::tn_requestExport(MenuItem* sender) {
  // The item's represented object names the format; anything unusable falls back to JSON.
  std::string format(kDefaultExportFormat);
  // An empty string counts as unusable; any other format string is passed through as it is.
  if (sender && sender->representedObject() && !sender->representedObject()->empty()) {
    format = *sender->representedObject();
  }
  runtime::Value body = runtime::Value::object();
  body["format"] = format;
  tn_emitBridgeEvent("TNExportRequested", std::move(body));
}

void AppDelegate::tn_requestLogout(MenuItem*) { tn_emitBridgeEvent("TNLogoutRequested"); }

void AppDelegate::tn_requestPreferences(MenuItem*) { tn_emitBridgeEvent("TNPreferencesRequested"); }

void AppDelegate::tn_requestCheckForUpdates(MenuItem*) { tn_emitBridgeEvent("TNCheckForUpdatesRequested"); }

void AppDelegate::tn_emitBridgeEvent(const std::string& name, std::optional<runtime::Value> body) {
  // The runtime is looked up on each call, so an event goes to whichever runtime is live at that
  // moment.
  const std::shared_ptr<runtime::Runtime> live = liveRuntime();
  if (!live) {
    // Dropped: nothing is kept for later, and the next command tries again from the start.
    TNDiag("Event %@ requested but there is no live runtime instance; dropped", name);
    return;
  }
  // Example: a bare event sends [TNLogoutRequested]; export sends [TNExportRequested, {format:
  // csv}].
  runtime::Value args = runtime::Value::array({name});
  if (body) args.push_back(*body);
  // Handed over: the shell neither waits for the UI layer nor hears how it went.
  live->enqueueJSCall(runtime::kDeviceEventEmitterModule, runtime::kDeviceEventEmitterEmit, std::move(args));
  TNDiag("Emitted %@ to JS body=%@", name, body ? tn::diag::describe(*body) : std::string("(nil)"));
}
