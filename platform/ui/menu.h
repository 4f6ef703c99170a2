#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Menu;

// Key-equivalent modifier flags. Command is shown and bound as Control on Linux.
enum ModifierMask : std::uint64_t {
  kModifierNone = 0,
  kModifierShift = 0x20000,
  kModifierCommand = 0x100000,
};

// One entry of a menu: a command with a title, an action and a shortcut, a separator line, or
// the parent of a submenu. Owned by std::shared_ptr; the menu holding it is known weakly. Any
// change is passed on to the menu, so a menu bar that shows it follows. Main thread.
class MenuItem : public std::enable_shared_from_this<MenuItem> {
 public:
  using Action = std::function<void(MenuItem& sender)>;

  static std::shared_ptr<MenuItem> create(std::string title, Action action = {}, std::string keyEquivalent = {});
  static std::shared_ptr<MenuItem> separator();

  MenuItem(std::string title, Action action, std::string keyEquivalent, bool separator);
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  const std::string& title() const { return title_; }
  void setTitle(std::string title);

  const Action& action() const { return action_; }
  void setAction(Action action);

  // The object the action is meant for; kept weakly and opaque to the menu.
  std::shared_ptr<void> target() const { return target_.lock(); }
  void setTarget(std::weak_ptr<void> target) { target_ = std::move(target); }

  // A single character, upper case meaning that Shift is part of the shortcut; empty for none.
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key);
  std::uint64_t keyEquivalentModifierMask() const { return modifierMask_; }
  void setKeyEquivalentModifierMask(std::uint64_t mask);
  // Whether the focused view sees the key equivalent before the menu does (editing keys, which a
  // text field handles itself). Off by default: a command's shortcut reaches the menu wherever
  // the focus is. The shortcut is shown either way.
  bool keyEquivalentYieldsToFocus() const { return yieldsToFocus_; }
  void setKeyEquivalentYieldsToFocus(bool flag);

  const std::optional<std::string>& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::optional<std::string> object) { representedObject_ = std::move(object); }

  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> submenu);
  bool hasSubmenu() const { return submenu_ != nullptr; }

  bool isSeparatorItem() const { return separator_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  // The menu that holds the item, or null.
  std::shared_ptr<Menu> menu() const { return menu_.lock(); }

  // Calls the action with this item as the sender; does nothing when there is no action or the
  // item is disabled. Returns whether the action ran.
  bool performAction();

 private:
  friend class Menu;
  void changed();

  std::string title_;
  Action action_;
  std::weak_ptr<void> target_;
  std::string keyEquivalent_;
  std::uint64_t modifierMask_ = kModifierCommand;
  std::optional<std::string> representedObject_;
  std::shared_ptr<Menu> submenu_;
  std::weak_ptr<Menu> menu_;
  bool separator_ = false;
  bool enabled_ = true;
  bool yieldsToFocus_ = false;
};

// What a menu shown on screen is told when it or anything beneath it changes. Main thread.
class MenuPeer {
 public:
  virtual ~MenuPeer() = default;
  virtual void menuChanged() = 0;
};

// A titled, ordered list of menu items. An item belongs to at most one menu. A menu that is a
// submenu knows its parent item weakly and passes its changes up, so the peer of the top menu
// (the menu bar) hears of every change below it. Main thread.
//
//   auto file = platform::Menu::create("File");
//   file->addItem(platform::MenuItem::create("Close Window", close, "w"));
//   auto item = file->itemWithTitle("Close Window");
class Menu : public std::enable_shared_from_this<Menu> {
 public:
  static std::shared_ptr<Menu> create(std::string title = {});
  explicit Menu(std::string title) : title_(std::move(title)) {}
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  const std::string& title() const { return title_; }
  void setTitle(std::string title);

  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  std::size_t numberOfItems() const { return items_.size(); }
  // Null when index is out of range.
  std::shared_ptr<MenuItem> itemAt(std::size_t index) const;
  std::optional<std::size_t> indexOf(const MenuItem& item) const;
  std::optional<std::size_t> indexOfItemWithTitle(std::string_view title) const;
  // The first item whose title equals title exactly, or null.
  std::shared_ptr<MenuItem> itemWithTitle(std::string_view title) const;

  // Refused (false) when the item is null, already in a menu, or index > numberOfItems().
  bool insertItem(const std::shared_ptr<MenuItem>& item, std::size_t index);
  bool addItem(const std::shared_ptr<MenuItem>& item) { return insertItem(item, items_.size()); }
  bool removeItem(const MenuItem& item);
  bool removeItemAt(std::size_t index);
  void removeAllItems();

  // The item whose submenu this menu is, or null.
  std::shared_ptr<MenuItem> parentItem() const { return parentItem_.lock(); }

  MenuPeer* peer() const { return peer_.get(); }
  void setPeer(std::unique_ptr<MenuPeer> peer) { peer_ = std::move(peer); }

 private:
  friend class MenuItem;
  void changed();

  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  std::weak_ptr<MenuItem> parentItem_;
  std::unique_ptr<MenuPeer> peer_;
};

}  // namespace platform
