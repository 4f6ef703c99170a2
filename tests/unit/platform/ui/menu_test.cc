/*
 * Tests the menu model. A Menu holds an ordered list of shared MenuItems, an item belongs to at
 * most one menu and may own a submenu, and changes below a menu reach the peer of the top menu. It
 * also checks the standard main menu from Application::makeStandardMainMenu. Its items close or
 * miniaturise the key window and send editing commands through the application's peer.
 * RecordingApplicationPeer captures those requests so the tests can inspect them.
 */
#include "platform/ui/menu.h"

#include <gtest/gtest.h>

#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

class CountingMenuPeer : public MenuPeer {
 public:
  // Only a reference to the test's counter is kept, so the counter must outlive the menu that owns
  // this peer.
  explicit CountingMenuPeer(int& changes) : changes_(changes) {}
  void menuChanged() override { ++changes_; }

 private:
  int& changes_;
};

// Separators are listed as "-" so the expected lists can show where they sit.
std::vector<std::string> titles(const Menu& menu) {
  std::vector<std::string> result;
  for (const auto& item : menu.items()) result.push_back(item->isSeparatorItem() ? "-" : item->title());
  return result;
}

TEST(MenuTest, InsertFindAndRemove) {
  auto menu = Menu::create("File");
  auto close = MenuItem::create("Close Window", {}, "w");
  auto upload = MenuItem::create("Upload Statement", {}, "i");
  auto fresh = MenuItem::create("New Window", {}, "n");
  EXPECT_TRUE(menu->addItem(close));
  EXPECT_TRUE(menu->addItem(MenuItem::separator()));
  EXPECT_TRUE(menu->addItem(upload));
  // Inserting at index 0 shifts the three existing items down, giving the order checked next.
  EXPECT_TRUE(menu->insertItem(fresh, 0));
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"New Window", "Close Window", "-", "Upload Statement"}));

  EXPECT_EQ(menu->indexOf(*upload), 3u);
  EXPECT_EQ(menu->indexOfItemWithTitle("Close Window"), 1u);
  EXPECT_EQ(menu->itemWithTitle("Upload Statement"), upload);
  EXPECT_EQ(menu->itemWithTitle("Upload"), nullptr);  // titles match whole, not in part
  EXPECT_EQ(menu->itemAt(0), fresh);
  EXPECT_EQ(menu->itemAt(4), nullptr);
  EXPECT_EQ(upload->menu(), menu);

  // Index 9 with four items is refused rather than appended. An item that already has a menu, or a
  // null item, is also refused.
  EXPECT_FALSE(menu->insertItem(MenuItem::create("Far"), 9));
  EXPECT_FALSE(menu->addItem(close));                       // already in a menu
  EXPECT_FALSE(Menu::create("Other")->addItem(upload));  // one menu per item
  EXPECT_FALSE(menu->addItem(nullptr));

  // Removal clears the item's menu link, which is what lets another menu take it afterwards.
  EXPECT_TRUE(menu->removeItem(*close));
  EXPECT_EQ(close->menu(), nullptr);
  EXPECT_FALSE(menu->indexOf(*close).has_value());
  // After the removal only three items remain, so index 3 is out of range.
  EXPECT_FALSE(menu->removeItemAt(3));
  EXPECT_TRUE(Menu::create("Other")->addItem(close));  // free again
}

TEST(MenuTest, PerformActionPassesTheItemAsSender) {
  MenuItem* sender = nullptr;
  // The action gets the item itself as its sender, so it can read per-item data such as the
  // represented object.
  auto item = MenuItem::create("Export as PDF…", [&](MenuItem& s) { sender = &s; });
  item->setRepresentedObject("pdf");
  EXPECT_TRUE(item->performAction());
  EXPECT_EQ(sender, item.get());
  EXPECT_EQ(sender->representedObject(), "pdf");

  item->setEnabled(false);
  sender = nullptr;
  // A disabled item does not run its action, and performAction returns false. An item created
  // without an action also returns false.
  EXPECT_FALSE(item->performAction());
  EXPECT_EQ(sender, nullptr);
  EXPECT_FALSE(MenuItem::create("No action")->performAction());
}

// After the inner scope only the menu owns the item. Removing it in its own action drops that
// owner, while the temporary from weak.lock() keeps the item alive until performAction returns.
// expired then shows the item was destroyed.
TEST(MenuTest, ActionMayRemoveItsOwnItem) {
  auto menu = Menu::create("File");
  std::weak_ptr<MenuItem> weak;
  {
    auto item = MenuItem::create("Once", [&](MenuItem& self) { menu->removeItem(self); });
    weak = item;
    menu->addItem(item);
  }
  EXPECT_TRUE(weak.lock()->performAction());
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(menu->numberOfItems(), 0u);
}

// Only the top bar has a peer, so a change in the submenu must travel up through fileItem to reach
// it.
TEST(MenuTest, ChangesBelowReachTheTopMenuPeer) {
  int changes = 0;
  auto bar = Menu::create();
  bar->setPeer(std::make_unique<CountingMenuPeer>(changes));
  auto fileItem = MenuItem::create("File");
  auto file = Menu::create("File");
  fileItem->setSubmenu(file);
  bar->addItem(fileItem);
  // Setup changes are not checked; later counts are relative to this one.
  const int afterSetup = changes;

  auto item = MenuItem::create("Log Out");
  file->addItem(item);
  EXPECT_EQ(changes, afterSetup + 1);
  item->setKeyEquivalent("l");
  item->setKeyEquivalentModifierMask(kModifierCommand | kModifierShift);
  item->setTitle("Sign Out");
  // The key, modifier mask and title changes each report once, three on top of the add.
  EXPECT_EQ(changes, afterSetup + 4);
  item->setTitle("Sign Out");  // no change, no notice
  EXPECT_EQ(changes, afterSetup + 4);

  // A submenu moved under another item no longer reports to the first one.
  auto elsewhere = MenuItem::create("Elsewhere");
  // Giving the submenu to another item detaches it from fileItem, so its changes no longer reach
  // the bar.
  elsewhere->setSubmenu(file);
  EXPECT_FALSE(fileItem->hasSubmenu());
  const int detached = changes;
  file->removeAllItems();
  EXPECT_EQ(changes, detached);
}

TEST(MenuTest, NewItemsDefaultToTheCommandModifier) {
  auto item = MenuItem::create("Upload Statement", {}, "i");
  EXPECT_EQ(item->keyEquivalentModifierMask(), kModifierCommand);
  EXPECT_TRUE(item->isEnabled());
  EXPECT_FALSE(item->representedObject().has_value());
}

TEST(StandardMainMenuTest, HasApplicationAndFileMenus) {
  auto bar = Application::makeStandardMainMenu();
  ASSERT_GE(bar->numberOfItems(), 2u);
  auto appMenu = bar->itemAt(0)->submenu();
  ASSERT_NE(appMenu, nullptr);
  EXPECT_EQ(appMenu->title(), "TallyNest.AI");
  EXPECT_EQ(appMenu->indexOfItemWithTitle("About TallyNest.AI"), 0u);
  auto quit = appMenu->itemWithTitle("Quit TallyNest.AI");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->keyEquivalent(), "q");
  EXPECT_EQ(quit->keyEquivalentModifierMask(), kModifierCommand);

  auto fileItem = bar->itemWithTitle("File");
  ASSERT_NE(fileItem, nullptr);
  ASSERT_NE(fileItem->submenu(), nullptr);
  EXPECT_EQ(fileItem->submenu()->title(), "File");
  auto close = fileItem->submenu()->itemWithTitle("Close Window");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->keyEquivalent(), "w");
}

// The Close Window action hides the key window, and running it again with no key window still
// returns true.
TEST(StandardMainMenuTest, CloseWindowClosesTheKeyWindow) {
  auto window = Window::create({0, 0, 100, 100});
  window->setReleasedWhenClosed(false);
  window->makeKeyAndOrderFront();
  auto close = Application::makeStandardMainMenu()->itemWithTitle("File")->submenu()->itemWithTitle("Close Window");
  EXPECT_TRUE(close->performAction());
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(close->performAction());  // with no key window it does nothing
}

// Records what the menu asked of the display layer.
class RecordingApplicationPeer : public ApplicationPeer {
 public:
  void activate() override {}
  void terminate() override {}
  void mainMenuChanged() override {}
  void applicationIconChanged() override {}
  void showAboutPanel() override {}
  void performEditingCommand(EditingCommand command) override { commands.push_back(command); }
  void miniaturize(Window& window) override { miniaturized.push_back(&window); }

  std::vector<EditingCommand> commands;
  std::vector<Window*> miniaturized;
};

class StandardMenuCommandsTest : public ::testing::Test {
 protected:
  // The shared Application owns the peer, so the test keeps a raw pointer for its checks. TearDown
  // removes the peer so later tests do not see it.
  void SetUp() override {
    auto owned = std::make_unique<RecordingApplicationPeer>();
    peer = owned.get();
    Application::shared().setPeer(std::move(owned));
  }
  void TearDown() override { Application::shared().setPeer(nullptr); }

  RecordingApplicationPeer* peer = nullptr;
  // The bar is built when the fixture is constructed, before SetUp installs the peer.
  std::shared_ptr<Menu> bar = Application::makeStandardMainMenu();
};

TEST_F(StandardMenuCommandsTest, EditItemsSendTheirEditingCommandAndLeaveTheirKeysToTheFocus) {
  auto editItem = bar->itemWithTitle("Edit");
  ASSERT_NE(editItem, nullptr);
  ASSERT_NE(editItem->submenu(), nullptr);
  EXPECT_EQ(titles(*editItem->submenu()),
            (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}));
  struct Case {
    const char* title;
    const char* key;
    EditingCommand command;
  };
  // Undo and Redo differ only in the case of their key, "z" and "Z", and every row expects just
  // the command modifier.
  const Case cases[] = {
      {"Undo", "z", EditingCommand::Undo}, {"Redo", "Z", EditingCommand::Redo},
      {"Cut", "x", EditingCommand::Cut},   {"Copy", "c", EditingCommand::Copy},
      {"Paste", "v", EditingCommand::Paste}, {"Select All", "a", EditingCommand::SelectAll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto item = editItem->submenu()->itemWithTitle(c.title);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->keyEquivalent(), c.key);
    EXPECT_EQ(item->keyEquivalentModifierMask(), kModifierCommand);
    // Edit shortcuts give way to the focused widget. Each action sends exactly one matching
    // command to the peer.
    EXPECT_TRUE(item->keyEquivalentYieldsToFocus());
    peer->commands.clear();
    EXPECT_TRUE(item->performAction());
    EXPECT_EQ(peer->commands, std::vector<EditingCommand>{c.command});
  }
}

// Every item outside the Edit menu must keep its shortcut for the menu, so none of them yields to
// the focus.
TEST_F(StandardMenuCommandsTest, CommandShortcutsReachTheMenuBeforeTheFocus) {
  for (const auto& top : bar->items()) {
    if (top->title() == "Edit" || !top->submenu()) continue;
    for (const auto& item : top->submenu()->items()) {
      EXPECT_FALSE(item->keyEquivalentYieldsToFocus()) << item->title();
    }
  }
}

// Minimize acts only on the key window. With none, it returns true and sends nothing; once a
// window is key, it is passed to the peer's miniaturize.
TEST_F(StandardMenuCommandsTest, MinimizeMiniaturizesTheKeyWindowOnly) {
  auto windowItem = bar->itemWithTitle("Window");
  ASSERT_NE(windowItem, nullptr);
  ASSERT_NE(windowItem->submenu(), nullptr);
  EXPECT_EQ(titles(*windowItem->submenu()), std::vector<std::string>{"Minimize"});
  auto minimize = windowItem->submenu()->itemWithTitle("Minimize");
  EXPECT_EQ(minimize->keyEquivalent(), "m");

  // No key window: nothing to minimise.
  EXPECT_TRUE(minimize->performAction());
  EXPECT_TRUE(peer->miniaturized.empty());

  auto window = Window::create({0, 0, 100, 100});
  window->makeKeyAndOrderFront();
  EXPECT_TRUE(minimize->performAction());
  EXPECT_EQ(peer->miniaturized, std::vector<Window*>{window.get()});
}

// No application peer is installed here, so these actions have no peer to send their request to
// and are expected just to return true.
TEST(StandardMainMenuTest, EditingAndMinimizingWithoutADisplayDoNothing) {
  auto bar = Application::makeStandardMainMenu();
  EXPECT_TRUE(bar->itemWithTitle("Edit")->submenu()->itemWithTitle("Copy")->performAction());
  EXPECT_TRUE(bar->itemWithTitle("Window")->submenu()->itemWithTitle("Minimize")->performAction());
}

// Setting the yield flag is reported once to the menu's peer, and setting the same value again
// sends no notice.
TEST(MenuItemTest, YieldingTheKeyToTheFocusIsAChangeTheBarHears) {
  int changes = 0;
  auto menu = Menu::create("Edit");
  menu->setPeer(std::make_unique<CountingMenuPeer>(changes));
  auto item = MenuItem::create("Copy", {}, "c");
  menu->addItem(item);
  const int before = changes;
  item->setKeyEquivalentYieldsToFocus(true);
  EXPECT_EQ(changes, before + 1);
  item->setKeyEquivalentYieldsToFocus(true);
  EXPECT_EQ(changes, before + 1);
}

}  // namespace
}  // namespace platform
