/*
 * Keeps the one application object: windows held weakly in creation order, the key window, the
 * main menu, the icon and the delegate. Only Window, as a friend, can call addWindow and
 * removeWindow. windows() prunes expired entries and returns strong references. Requests to the
 * desktop (activate, about panel, editing commands, minimise) reach it only through an
 * ApplicationPeer, and a new peer is given the current menu and icon. terminate is the one request
 * that still does something without a peer: it tells the delegate directly.
 */
#include "platform/ui/application.h"

#include <algorithm>

#include "platform/ui/window.h"

namespace platform {

Application& Application::shared() {
  // Never destroyed: windows and peers may still refer to it while static objects go away.
  static Application* const application = new Application();
  return *application;
}

// Built with the standard menu, so mainMenu() is non-null until setMainMenu replaces it.
Application::Application() : mainMenu_(makeStandardMainMenu()) {}

std::shared_ptr<Menu> Application::makeStandardMainMenu() {
  const std::string name = kApplicationName;
  auto mainMenu = Menu::create("Main Menu");

  auto appMenu = Menu::create(name);
  appMenu->addItem(MenuItem::create("About " + name, [](MenuItem&) {
    Application::shared().orderFrontStandardAboutPanel();
  }));
  appMenu->addItem(MenuItem::separator());
  appMenu->addItem(MenuItem::create("Quit " + name, [](MenuItem&) { Application::shared().terminate(); }, "q"));
  auto appItem = MenuItem::create(name);
  appItem->setSubmenu(appMenu);
  mainMenu->addItem(appItem);

  auto fileMenu = Menu::create("File");
  fileMenu->addItem(MenuItem::create(
      "Close Window",
      [](MenuItem&) {
        if (auto window = Application::shared().keyWindow()) window->close();
      },
      "w"));
  auto fileItem = MenuItem::create("File");
  fileItem->setSubmenu(fileMenu);
  mainMenu->addItem(fileItem);

  auto editMenu = Menu::create("Edit");
  struct EditEntry {
    const char* title;
    EditingCommand command;
    const char* key;  // upper case: with Shift
  };
  // An entry with a null title becomes a separator; its command and key are never read.
  static constexpr EditEntry kEditEntries[] = {
      {"Undo", EditingCommand::Undo, "z"},   {"Redo", EditingCommand::Redo, "Z"},
      {nullptr, EditingCommand::Undo, ""},  // separator
      {"Cut", EditingCommand::Cut, "x"},     {"Copy", EditingCommand::Copy, "c"},
      {"Paste", EditingCommand::Paste, "v"}, {"Select All", EditingCommand::SelectAll, "a"},
  };
  for (const auto& entry : kEditEntries) {
    if (!entry.title) {
      editMenu->addItem(MenuItem::separator());
      continue;
    }
    // Captured by value, so each item's action keeps its own command.
    const EditingCommand command = entry.command;
    auto item = MenuItem::create(
        entry.title, [command](MenuItem&) { Application::shared().sendEditingCommand(command); }, entry.key);
    // The page handles these keys itself, as a browser would; the menu runs them when chosen.
    item->setKeyEquivalentYieldsToFocus(true);
    editMenu->addItem(item);
  }
  auto editItem = MenuItem::create("Edit");
  editItem->setSubmenu(editMenu);
  mainMenu->addItem(editItem);

  auto windowMenu = Menu::create("Window");
  windowMenu->addItem(
      MenuItem::create("Minimize", [](MenuItem&) { Application::shared().miniaturizeKeyWindow(); }, "m"));
  auto windowItem = MenuItem::create("Window");
  windowItem->setSubmenu(windowMenu);
  mainMenu->addItem(windowItem);
  return mainMenu;
}

std::vector<std::shared_ptr<Window>> Application::windows() {
  // Expired entries are erased from the stored list, so it does not keep growing with closed
  // windows.
  std::erase_if(windows_, [](const auto& window) { return window.expired(); });
  std::vector<std::shared_ptr<Window>> live;
  live.reserve(windows_.size());
  for (const auto& weak : windows_) {
    if (auto window = weak.lock()) live.push_back(std::move(window));
  }
  return live;
}

bool Application::hasVisibleWindows() {
  const auto all = windows();
  return std::any_of(all.begin(), all.end(), [](const auto& window) { return window->isVisible(); });
}

void Application::addWindow(const std::shared_ptr<Window>& window) { windows_.push_back(window); }

// One pass drops this window and any expired entries, and the key window is then cleared if it was
// this one.
void Application::removeWindow(const Window& window) {
  std::erase_if(windows_, [&](const auto& weak) {
    auto strong = weak.lock();
    return !strong || strong.get() == &window;
  });
  resignKeyWindow(window);
}

void Application::resignKeyWindow(const Window& window) {
  if (keyWindow_.lock().get() == &window) keyWindow_.reset();
}

void Application::setMainMenu(std::shared_ptr<Menu> menu) {
  // Setting the same menu again does nothing. Otherwise the old menu is detached from its peer,
  // and the peer is told even when the new menu is null.
  if (menu == mainMenu_) return;
  if (mainMenu_) mainMenu_->setPeer(nullptr);
  mainMenu_ = std::move(menu);
  if (peer_) peer_->mainMenuChanged();
}

void Application::setApplicationIconImage(std::optional<Image> image) {
  iconImage_ = std::move(image);
  if (peer_) peer_->applicationIconChanged();
}

// The flag is ignored, and active_ turns true even without a peer.
void Application::activateIgnoringOtherApps(bool) {
  active_ = true;
  if (peer_) peer_->activate();
}

void Application::terminate() {
  if (peer_) {
    peer_->terminate();
  } else {
    notifyWillTerminate();
  }
}

void Application::notifyWillTerminate() {
  // Held for the call, so a delegate that replaces itself stays alive until it returns.
  if (auto delegate = delegate_) delegate->applicationWillTerminate();
}

void Application::orderFrontStandardAboutPanel() {
  if (peer_) peer_->showAboutPanel();
}

void Application::sendEditingCommand(EditingCommand command) {
  if (peer_) peer_->performEditingCommand(command);
}

void Application::miniaturizeKeyWindow() {
  auto window = keyWindow();
  if (peer_ && window) peer_->miniaturize(*window);
}

// A new peer shows the current menu at once, and the icon only if one is set; a null peer just
// detaches the menu.
void Application::setPeer(std::unique_ptr<ApplicationPeer> peer) {
  peer_ = std::move(peer);
  if (!peer_) {
    if (mainMenu_) mainMenu_->setPeer(nullptr);
    return;
  }
  peer_->mainMenuChanged();
  if (iconImage_) peer_->applicationIconChanged();
}

}  // namespace platform
