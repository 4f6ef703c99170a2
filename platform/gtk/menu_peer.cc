/*
 * Mirrors a Menu model as a GTK application menu bar. Each rebuild regenerates a GMenu tree from
 * the model: submenus become nested GMenus, separators become section breaks, and each leaf item
 * gets an application action. Those actions are kept in a map keyed by the item's address and
 * survive rebuilds while their item stays in the menu. Rebuild prunes actions whose items are
 * gone, and the destructor removes the rest. Activation reaches the item through a weak pointer
 * held by each action's signal connection. Free functions expose the editing-action table,
 * accelerator naming and lookups through a menu's peer.
 */
#include "platform/gtk/menu_peer.h"

#include <map>
#include <set>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/gtk/signal_connection.h"

namespace platform::gtk {
namespace {

// GTK reads an underscore in a menu label as a mnemonic marker; ours are plain titles.
std::string escapeLabel(const std::string& title) {
  // Each underscore is doubled, so "Save_As" becomes "Save__As", which GTK shows as one literal
  // underscore.
  std::string label;
  for (char c : title) {
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

// Numbers the menu bar peers of the process (main thread), so that each peer's action names are
// its own: a new bar is built before the one it replaces is gone, and the old peer then removes
// only the actions it made.
unsigned long gNextPeer = 0;

// The peer a Menu owns while it is shown as an application's menu bar; all of its GTK state is
// rebuilt from the model on every change.
class GtkMenuBarPeer : public MenuPeer {
 public:
  // Takes its own reference on app. The first peer of the process gets the prefix "tn-menu-1-".
  // The bar is filled before it is installed.
  GtkMenuBarPeer(Menu& model, GtkApplication* app)
      : model_(model),
        app_(GTK_APPLICATION(g_object_ref(app))),
        root_(g_menu_new()),
        prefix_("tn-menu-" + std::to_string(++gNextPeer) + "-") {
    rebuild();
    gtk_application_set_menubar(app_.get(), G_MENU_MODEL(root_.get()));
  }

  // The menubar is cleared only if it is still this peer's own, since a replacing peer may already
  // have installed its bar. Each entry's SignalConnection disconnects when the map is destroyed.
  ~GtkMenuBarPeer() override {
    if (gtk_application_get_menubar(app_.get()) == G_MENU_MODEL(root_.get())) {
      gtk_application_set_menubar(app_.get(), nullptr);
    }
    for (const auto& [item, entry] : actions_) removeAction(entry.name);
  }

  void menuChanged() override { rebuild(); }

  GMenuModel* menuModel() const { return G_MENU_MODEL(root_.get()); }

  // Yields "" for separators, submenu holders and items not yet seen by a rebuild, since only leaf
  // items get actions.
  std::string actionNameFor(const MenuItem& item) const {
    auto found = actions_.find(&item);
    return found == actions_.end() ? std::string() : found->second.name;
  }

 private:
  // One leaf item's action. The weak item pointer tells a live entry from a stale one whose
  // address was reused.
  struct Entry {
    std::weak_ptr<MenuItem> item;
    std::string name;
    GObjectPtr<GSimpleAction> action;
    SignalConnection activate;
  };

  // Top-level separators and top-level items without a submenu are skipped, so they never appear
  // in the bar. The set live gathers every leaf item reached during the fill.
  void rebuild() {
    std::set<const MenuItem*> live;
    g_menu_remove_all(root_.get());
    for (const auto& top : model_.items()) {
      if (top->isSeparatorItem() || !top->submenu()) continue;
      GObjectPtr<GMenu> submenu(g_menu_new());
      fill(submenu.get(), *top->submenu(), live);
      g_menu_append_submenu(root_.get(), escapeLabel(top->title()).c_str(), G_MENU_MODEL(submenu.get()));
    }
    // Pruning runs after the fill, so items still present keep their action names and
    // accelerators.
    for (auto it = actions_.begin(); it != actions_.end();) {
      if (live.contains(it->first)) {
        ++it;
      } else {
        removeAction(it->second.name);
        it = actions_.erase(it);
      }
    }
  }

  // Separators become section breaks, which is how GTK draws a line between items.
  void fill(GMenu* menu, const Menu& model, std::set<const MenuItem*>& live) {
    // Items collect in section until a separator. A flush appends only a non-empty section, so
    // leading, trailing or repeated separators add no empty sections.
    GObjectPtr<GMenu> section(g_menu_new());
    auto flush = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
      }
      section.reset(g_menu_new());
    };
    for (const auto& item : model.items()) {
      if (item->isSeparatorItem()) {
        flush();
        continue;
      }
      const std::string label = escapeLabel(item->title());
      // A submenu holder gets no action and is not added to live; only its own leaves are.
      if (const auto& submenu = item->submenu()) {
        GObjectPtr<GMenu> child(g_menu_new());
        fill(child.get(), *submenu, live);
        g_menu_append_submenu(section.get(), label.c_str(), G_MENU_MODEL(child.get()));
        continue;
      }
      live.insert(item.get());
      const std::string detailed = "app." + ensureAction(item);
      GObjectPtr<GMenuItem> entry(g_menu_item_new(label.c_str(), detailed.c_str()));
      if (item->keyEquivalentYieldsToFocus()) {
        // Shown beside the title, bound to nothing: the key goes to the focused widget.
        if (const std::string accel = acceleratorFor(*item); !accel.empty()) {
          g_menu_item_set_attribute(entry.get(), "accel", "s", accel.c_str());
        }
      }
      g_menu_append_item(section.get(), entry.get());
    }
    flush();
  }

  // The item's action, made on first sight and kept while the item stays in the menu.
  std::string ensureAction(const std::shared_ptr<MenuItem>& item) {
    // Looks the item up by address, then checks the stored weak pointer to see if the entry really
    // belongs to this item.
    auto found = actions_.find(item.get());
    if (found != actions_.end() && found->second.item.lock() != item) {
      // Another item now lives at a freed item's address.
      removeAction(found->second.name);
      actions_.erase(found);
      found = actions_.end();
    }
    if (found == actions_.end()) {
      Entry entry;
      entry.item = item;
      // Names come from a per-peer counter that is never reset, so the third action this peer
      // makes is prefix_ + "3". A removed name is not reused.
      entry.name = prefix_ + std::to_string(++nextId_);
      entry.action.reset(g_simple_action_new(entry.name.c_str(), nullptr));
      entry.activate = SignalConnection::connect(entry.action.get(), "activate", G_CALLBACK(onActivate),
                                                 std::weak_ptr<MenuItem>(item));
      g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(entry.action.get()));
      found = actions_.emplace(item.get(), std::move(entry)).first;
    }
    const Entry& entry = found->second;
    // An item is enabled only when it is enabled and also has an action to perform.
    g_simple_action_set_enabled(entry.action.get(), item->isEnabled() && static_cast<bool>(item->action()));
    // Accelerators are set again on every rebuild, so a changed key equivalent takes effect. An
    // empty accelerator passes the empty list, which clears any binding.
    const std::string accel = item->keyEquivalentYieldsToFocus() ? std::string() : acceleratorFor(*item);
    const std::string detailed = "app." + entry.name;
    const char* accels[] = {accel.c_str(), nullptr};
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(app_.get(), detailed.c_str(), accel.empty() ? none : accels);
    return entry.name;
  }

  // The accelerators are cleared before the action is removed, so no binding is left pointing at a
  // missing action.
  void removeAction(const std::string& name) {
    const std::string detailed = "app." + name;
    const char* none[] = {nullptr};
    gtk_application_set_accels_for_action(app_.get(), detailed.c_str(), none);
    g_action_map_remove_action(G_ACTION_MAP(app_.get()), name.c_str());
  }

  // Does nothing once the item is gone.
  static void onActivate(GSimpleAction*, GVariant*, gpointer data) {
    if (auto item = SignalConnection::lock<MenuItem>(data)) item->performAction();
  }

  Menu& model_;  // owns this peer
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<GMenu> root_;
  const std::string prefix_;  // of every action name this peer makes
  // Keyed by raw address, which is valid only while the entry's weak item still locks to that
  // item.
  std::map<const MenuItem*, Entry> actions_;
  unsigned long nextId_ = 0;
};

// Each command maps to the group and action names of the matching GTK widget action.
constexpr EditingAction kEditingActions[] = {
    {EditingCommand::Undo, "text", "undo"},          {EditingCommand::Redo, "text", "redo"},
    {EditingCommand::Cut, "clipboard", "cut"},       {EditingCommand::Copy, "clipboard", "copy"},
    {EditingCommand::Paste, "clipboard", "paste"},   {EditingCommand::SelectAll, "selection", "select-all"},
};

}  // namespace

std::span<const EditingAction> editingActions() { return kEditingActions; }

// Linear search, so Copy gives "clipboard.copy"; a command not in the table gives "".
std::string editingActionName(EditingCommand command) {
  for (const auto& entry : kEditingActions) {
    if (entry.command == command) return std::string(entry.group) + "." + entry.action;
  }
  return {};
}

// Only the first character of the key equivalent is used. An empty key or invalid UTF-8 gives "".
std::string acceleratorFor(const MenuItem& item) {
  const std::string& key = item.keyEquivalent();
  if (key.empty() || !g_utf8_validate(key.c_str(), static_cast<gssize>(key.size()), nullptr)) return {};
  gunichar c = g_utf8_get_char(key.c_str());
  auto modifiers = static_cast<GdkModifierType>(0);
  const auto mask = item.keyEquivalentModifierMask();
  if (mask & kModifierCommand) modifiers = GdkModifierType(modifiers | GDK_CONTROL_MASK);
  if (mask & kModifierShift) modifiers = GdkModifierType(modifiers | GDK_SHIFT_MASK);
  // An upper-case key is bound as Shift plus its lower-case form. For example, "Q" with Command
  // becomes Control and Shift with the keyval for q.
  if (g_unichar_isupper(c)) {
    modifiers = GdkModifierType(modifiers | GDK_SHIFT_MASK);
    c = g_unichar_tolower(c);
  }
  const guint keyval = gdk_unicode_to_keyval(c);
  GCharPtr name(gtk_accelerator_name(keyval, modifiers));
  // A null name from GTK gives "".
  return name ? std::string(name.get()) : std::string();
}

std::unique_ptr<MenuPeer> makeMenuBarPeer(Menu& menu, GtkApplication* app) {
  return std::make_unique<GtkMenuBarPeer>(menu, app);
}

// Null when the menu has no peer or its peer is of another kind.
GMenuModel* menuModelFor(const Menu& menu) {
  auto* peer = dynamic_cast<GtkMenuBarPeer*>(menu.peer());
  return peer ? peer->menuModel() : nullptr;
}

// Returns "" when the bar has no GTK menu bar peer.
std::string actionNameFor(const Menu& bar, const MenuItem& item) {
  auto* peer = dynamic_cast<GtkMenuBarPeer*>(bar.peer());
  return peer ? peer->actionNameFor(item) : std::string();
}

}  // namespace platform::gtk
