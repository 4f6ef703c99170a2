/*
 * Implements the menu tree. Links run strongly downward (a menu owns its items, an item owns its
 * submenu) and weakly upward (an item knows its menu, a submenu knows its parent item). Setters
 * that change what is shown call changed(), which climbs item, menu, parent item, parent menu and
 * so on, so each menu's peer on the way, up to the menu bar's, hears it. Inserting and removing
 * keep each item's back link in step with which menu holds it.
 */
#include "platform/ui/menu.h"

#include <algorithm>

namespace platform {

std::shared_ptr<MenuItem> MenuItem::create(std::string title, Action action, std::string keyEquivalent) {
  return std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent), false);
}

std::shared_ptr<MenuItem> MenuItem::separator() { return std::make_shared<MenuItem>("", Action{}, "", true); }

MenuItem::MenuItem(std::string title, Action action, std::string keyEquivalent, bool separator)
    : title_(std::move(title)),
      action_(std::move(action)),
      keyEquivalent_(std::move(keyEquivalent)),
      separator_(separator) {}

// Does nothing when the item is in no menu or that menu is gone.
void MenuItem::changed() {
  if (auto menu = menu_.lock()) menu->changed();
}

void MenuItem::setTitle(std::string title) {
  if (title == title_) return;
  title_ = std::move(title);
  changed();
}

void MenuItem::setAction(Action action) {
  // Whether there is an action decides whether the item can be chosen.
  const bool had = static_cast<bool>(action_);
  action_ = std::move(action);
  if (had != static_cast<bool>(action_)) changed();
}

void MenuItem::setKeyEquivalent(std::string key) {
  if (key == keyEquivalent_) return;
  keyEquivalent_ = std::move(key);
  changed();
}

void MenuItem::setKeyEquivalentModifierMask(std::uint64_t mask) {
  if (mask == modifierMask_) return;
  modifierMask_ = mask;
  changed();
}

void MenuItem::setKeyEquivalentYieldsToFocus(bool flag) {
  if (flag == yieldsToFocus_) return;
  yieldsToFocus_ = flag;
  changed();
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) {
  if (submenu == submenu_) return;
  // The old submenu forgets this item before it is replaced, so it stops passing its changes here.
  if (submenu_) submenu_->parentItem_.reset();
  submenu_ = std::move(submenu);
  if (submenu_) {
    // A menu hangs below one item only.
    if (auto previous = submenu_->parentItem_.lock()) {
      previous->submenu_.reset();
      previous->changed();
    }
    submenu_->parentItem_ = weak_from_this();
  }
  changed();
}

void MenuItem::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  changed();
}

bool MenuItem::performAction() {
  if (!action_ || !enabled_) return false;
  // A copy, with the item kept alive: the action may replace itself or remove the item.
  const auto keep = weak_from_this().lock();
  const Action action = action_;
  action(*this);
  return true;
}

std::shared_ptr<Menu> Menu::create(std::string title) { return std::make_shared<Menu>(std::move(title)); }

Menu::~Menu() {
  peer_.reset();
  // Items held elsewhere outlive the menu; with their links cleared they may be inserted into
  // another menu.
  for (auto& item : items_) item->menu_.reset();
}

// The peer hears first, then the parent item passes the change on to its own menu, and so on up to
// the top menu.
void Menu::changed() {
  if (peer_) peer_->menuChanged();
  if (auto parent = parentItem_.lock()) parent->changed();
}

void Menu::setTitle(std::string title) {
  if (title == title_) return;
  title_ = std::move(title);
  changed();
}

std::shared_ptr<MenuItem> Menu::itemAt(std::size_t index) const {
  return index < items_.size() ? items_[index] : nullptr;
}

std::optional<std::size_t> Menu::indexOf(const MenuItem& item) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == &item) return i;
  }
  return std::nullopt;
}

// The first exact match wins when titles repeat.
std::optional<std::size_t> Menu::indexOfItemWithTitle(std::string_view title) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->title() == title) return i;
  }
  return std::nullopt;
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(std::string_view title) const {
  const auto index = indexOfItemWithTitle(title);
  return index ? items_[*index] : nullptr;
}

bool Menu::insertItem(const std::shared_ptr<MenuItem>& item, std::size_t index) {
  // An index equal to the count appends: with 3 items, index 3 appends and index 4 is refused. An
  // item whose menu is gone counts as free.
  if (!item || item->menu_.lock() || index > items_.size()) return false;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), item);
  item->menu_ = weak_from_this();
  changed();
  return true;
}

bool Menu::removeItem(const MenuItem& item) {
  // Matches by identity, not title; an item not held here gives false and reports nothing.
  const auto index = indexOf(item);
  return index && removeItemAt(*index);
}

bool Menu::removeItemAt(std::size_t index) {
  if (index >= items_.size()) return false;
  // The link is cleared before the erase, which may drop the last owner of the item.
  items_[index]->menu_.reset();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  changed();
  return true;
}

void Menu::removeAllItems() {
  // An empty menu reports no change.
  if (items_.empty()) return;
  for (auto& item : items_) item->menu_.reset();
  items_.clear();
  changed();
}

}  // namespace platform
