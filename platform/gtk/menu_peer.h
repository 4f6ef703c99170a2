#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/ui/menu.h"

namespace platform::gtk {

// The GTK accelerator for an item's key equivalent ("<Control>q"), or "" when it has none.
// Command is bound as Control, Shift as Shift, and an upper-case key implies Shift.
std::string acceleratorFor(const MenuItem& item);

// Makes the peer that shows menu as app's menu bar: a GMenu with one application action per
// item ("app.tn-menu-P-N", P numbering the peers so that no two peers share a name) and its
// accelerator. The bar is rebuilt whenever the menu or anything
// beneath it changes. Activating an action performs the item's action with the item as sender.
std::unique_ptr<MenuPeer> makeMenuBarPeer(Menu& menu, GtkApplication* app);

// The GMenu a menu bar peer built, or null when the menu has no such peer.
GMenuModel* menuModelFor(const Menu& menu);

// The name, without the "app." prefix, of the action a menu bar peer made for item; "" if none.
std::string actionNameFor(const Menu& bar, const MenuItem& item);

}  // namespace platform::gtk
