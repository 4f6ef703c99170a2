#pragma once

#include <string>
#include <vector>

typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _WebKitHitTestResult WebKitHitTestResult;

namespace runtime::webkit {

// An application's context menu made from the engine's: nothing of a browser (Back, Forward,
// Stop, Reload, Open Link, Download, Copy Image, Inspect, …), only the edit items Cut, Copy,
// Paste and Select All, and those only on editable text or a selection. A page that handles
// "contextmenu" itself never gets here: the engine shows no menu of its own then.
//
// Set in the environment (to anything), each menu's kept items are written to standard error
// as one line, "TNContextMenu: Cut, Copy, Paste, Select All" ("TNContextMenu: none" when no
// menu shows), for tests that cannot read menus off the screen.
inline constexpr const char* kContextMenuTraceVariable = "TALLYNEST_CONTEXT_MENU_TRACE";

// Whether an item with the engine's stock action (a WebKitContextMenuAction) is an edit item.
bool isEditContextMenuAction(int action);

// Trims menu in place for what was clicked; true when nothing is left, so no menu shows.
// Main thread, from the web view's "context-menu" signal.
bool trimContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit);

// The labels of menu's items, in order.
std::vector<std::string> contextMenuLabels(WebKitContextMenu* menu);

}  // namespace runtime::webkit
