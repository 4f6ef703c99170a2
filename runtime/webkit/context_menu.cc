/*
 * Cuts the engine's context menu down to the edit actions. On editable text or a selection, only
 * Cut, Copy, Paste and Select All are kept; anywhere else, and when there is no hit result, every
 * item is removed. The result is reported as empty or not. In development builds, trace then
 * writes the kept labels to standard error.
 */
#include "runtime/webkit/context_menu.h"

#include <webkit/webkit.h>

#include <cstdio>

namespace runtime::webkit {
namespace {

// Only the four edit actions get a name; any other action, which trimming never keeps, prints as
// "Other".
const char* labelFor(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return "Cut";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return "Copy";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return "Paste";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return "Select All";
    default: return "Other";
  }
}

// A test hook of development builds only: the program users get reads no environment of its own.
void trace([[maybe_unused]] WebKitContextMenu* menu, [[maybe_unused]] bool shown) {
#if defined(TN_DEVELOPMENT)
  // With the variable unset, nothing is written.
  if (!g_getenv(kContextMenuTraceVariable)) return;
  std::string line;
  if (shown) {
    for (const auto& label : contextMenuLabels(menu)) line += (line.empty() ? "" : ", ") + label;
  }
  std::fprintf(stderr, "TNContextMenu: %s\n", line.empty() ? "none" : line.c_str());
  std::fflush(stderr);
#endif
}

}  // namespace

bool isEditContextMenuAction(int action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

bool trimContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  // A null hit result counts as not editing, so the menu empties.
  const bool editing = hit && (webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit));
  if (!editing) {
    webkit_context_menu_remove_all(menu);
  } else {
    // Separators and everything else go; the edit items keep the engine's order.
    for (guint at = webkit_context_menu_get_n_items(menu); at > 0; --at) {
      WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, at - 1);
      if (webkit_context_menu_item_is_separator(item) ||
          !isEditContextMenuAction(webkit_context_menu_item_get_stock_action(item))) {
        webkit_context_menu_remove(menu, item);
      }
    }
  }
  // An empty menu is reported so that no menu shows.
  const bool empty = webkit_context_menu_get_n_items(menu) == 0;
  trace(menu, !empty);
  return empty;
}

std::vector<std::string> contextMenuLabels(WebKitContextMenu* menu) {
  std::vector<std::string> labels;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    labels.emplace_back(labelFor(webkit_context_menu_item_get_stock_action(item)));
  }
  return labels;
}

}  // namespace runtime::webkit
