#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <span>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/menu.h"

namespace platform::gtk {

// An editing command as a widget action, named as GTK's own text widgets name theirs
// ("clipboard.copy"), so the Edit menu reaches a GTK text field and any widget that installs
// the same group ("clipboard", "selection", "text") alike.
struct EditingAction {
  EditingCommand command;
  const char* group;
  const char* action;
};
std::span<const EditingAction> editingActions();
// The "group.action" name of command's widget action.
std::string editingActionName(EditingCommand command);

// The GTK accelerator for an item's key equivalent ("<Control>q"), or "" when it has none.
// Command is bound as Control, Shift as Shift, and an upper-case key implies Shift.
std::string acceleratorFor(const MenuItem& item);

// Makes the peer that shows menu as app's menu bar: a GMenu with one application action per
// item ("app.tn-menu-P-N", P numbering the peers so that no two peers share a name) and its
// accelerator. Application accelerators run before the focused widget sees the key, so an item
// whose key equivalent yields to the focus only shows its shortcut and binds none. The bar is rebuilt whenever the menu or anything
// beneath it changes. Activating an action performs the item's action with the item as sender.
std::unique_ptr<MenuPeer> makeMenuBarPeer(Menu& menu, GtkApplication* app);

// The GMenu a menu bar peer built, or null when the menu has no such peer.
GMenuModel* menuModelFor(const Menu& menu);

// The name, without the "app." prefix, of the action a menu bar peer made for item; "" if none.
std::string actionNameFor(const Menu& bar, const MenuItem& item);

}  // namespace platform::gtk
