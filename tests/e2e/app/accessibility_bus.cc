/*
 * Reads the accessibility tree of a test session over D-Bus with blocking calls, as a screen
 * reader would. The constructor asks the session bus for the accessibility bus's address, connects
 * to it and makes one call on the registry so that it starts; if any step fails, connection_ stays
 * null and every query returns an empty result or a fixed line. focusedObjects and dump both go
 * through walk, which starts at the registry's root, goes depth first through visible children,
 * and passes the name of each depth-1 object down as the window name. Each per-object helper makes
 * its own call and gives an empty value when that call fails or times out.
 */
#include "tests/e2e/app/accessibility_bus.h"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

namespace tn::testing {

namespace {

// The registry's root: its children are the programs the walk starts from, one Node each.
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
// Bits of the state set the walk reads.
constexpr int kEditable = 7;
// Bit positions in the 64-bit set that states() builds; has() tests one.
constexpr int kFocused = 12;
constexpr int kVisible = 30;
// A call that takes longer than this means the object's program is stuck; the walk skips it.
constexpr int kCallTimeoutMs = 2000;

// Calls go to this pair: the owning program's bus name and the object's path.
struct Node {
  std::string bus;
  std::string path;
};

// Returns null on error, on timeout or on a reply of another type than replyType, and drops the
// error. The caller unrefs the reply. A floating parameters variant, as every caller passes, is
// consumed by the call.
GVariant* call(GDBusConnection* connection, const Node& node, const char* interface, const char* method,
               GVariant* parameters, const char* replyType) {
  return g_dbus_connection_call_sync(connection, node.bus.c_str(), node.path.c_str(), interface, method, parameters,
                                     G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                     nullptr);
}

std::vector<Node> children(GDBusConnection* connection, const Node& node) {
  std::vector<Node> result;
  // An object whose program does not answer has no children, so the walk ends at it.
  GVariant* reply = call(connection, node, kAccessible, "GetChildren", nullptr, "(a(so))");
  if (!reply) return result;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(iter, "(&s&o)", &bus, &path)) result.push_back({bus, path});
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return result;
}

// The object's states as one 64-bit set.
std::uint64_t states(GDBusConnection* connection, const Node& node) {
  // The set arrives as 32-bit words, lowest first: word 0 fills bits 0–31, word 1 fills bits
  // 32–63, and later words are ignored. For example, [0x1000, 0] sets only bit 12, focused. A
  // failed call gives 0, which reads as hidden and not focused.
  GVariant* reply = call(connection, node, kAccessible, "GetState", nullptr, "(au)");
  if (!reply) return 0;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(au)", &iter);
  std::uint64_t set = 0;
  guint32 word = 0;
  for (int shift = 0; shift < 64 && g_variant_iter_next(iter, "u", &word); shift += 32) {
    set |= static_cast<std::uint64_t>(word) << shift;
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return set;
}

// For example, has(set, 30) is bit 30 of set.
bool has(std::uint64_t set, int state) { return (set >> state) & 1u; }

// Properties.Get wraps the value in a variant. The returned value is a new reference that the
// caller unrefs, or null on failure.
GVariant* property(GDBusConnection* connection, const Node& node, const char* interface, const char* name) {
  GVariant* reply = call(connection, node, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, name), "(v)");
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The whole text, asked for by its length: some toolkits answer an end offset of -1 with nothing.
std::optional<std::string> text(GDBusConnection* connection, const Node& node) {
  // If CharacterCount cannot be read, the result is nullopt, not empty text.
  GVariant* count = property(connection, node, "org.a11y.atspi.Text", "CharacterCount");
  if (!count) return std::nullopt;
  // A count of any type other than int32 asks for the range 0..0, which gives empty text.
  const gint32 length = g_variant_is_of_type(count, G_VARIANT_TYPE_INT32) ? g_variant_get_int32(count) : 0;
  g_variant_unref(count);
  GVariant* reply =
      call(connection, node, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, length), "(s)");
  if (!reply) return std::nullopt;
  const gchar* value = nullptr;
  g_variant_get(reply, "(&s)", &value);
  // Copied here because the reply owns the borrowed string.
  std::string result = value;
  g_variant_unref(reply);
  return result;
}

// Empty when the property cannot be read or is not a string.
std::string name(GDBusConnection* connection, const Node& node) {
  GVariant* value = property(connection, node, kAccessible, "Name");
  if (!value) return {};
  std::string result = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
  g_variant_unref(value);
  return result;
}

std::string roleName(GDBusConnection* connection, const Node& node) {
  GVariant* reply = call(connection, node, kAccessible, "GetRoleName", nullptr, "(s)");
  if (!reply) return {};
  const gchar* value = nullptr;
  g_variant_get(reply, "(&s)", &value);
  std::string result = value;
  g_variant_unref(reply);
  return result;
}

// What the walk hands each object it visits.
struct Visit {
  // References into the walk's locals: they are valid only during the callback, so a callback
  // copies what it keeps.
  const Node& node;
  std::uint64_t states;
  int depth;                 // 0 for a program's root
  const std::string& window;  // the name of the window the object is in
};

// Visits every visible object, depth first, below each program's root; visit returns false to
// stop the walk.
void walk(GDBusConnection* connection, const std::function<bool(const Visit&)>& visit) {
  // A std::function so that the lambda can call itself.
  std::function<bool(const Node&, int, const std::string&)> descend = [&](const Node& node, int depth,
                                                                         const std::string& window) {
    const std::uint64_t set = states(connection, node);
    // A hidden object is skipped with its whole subtree, but the walk goes on. A program's root is
    // visited whatever its state.
    if (depth > 0 && !has(set, kVisible)) return true;
    // For example, program root (depth 0, window ""), then frame "Notes" (depth 1, window
    // "Notes"), then its text box (depth 2, window "Notes").
    const std::string inWindow = depth == 1 ? name(connection, node) : window;
    // A false from visit unwinds every level and also stops the later programs.
    if (!visit({node, set, depth, inWindow})) return false;
    for (const Node& child : children(connection, node)) {
      if (!descend(child, depth + 1, inWindow)) return false;
    }
    return true;
  };
  for (const Node& program : children(connection, {kRegistry, kRootPath})) {
    if (!descend(program, 0, {})) return;
  }
}

}  // namespace

AccessibilityBus::AccessibilityBus(const TestSession& session) {
  GDBusConnection* sessionBus = g_dbus_connection_new_for_address_sync(
      session.busAddress().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  // Without a session bus, connection_ stays null.
  if (!sessionBus) return;
  // The session bus starts the accessibility bus on the first question.
  GVariant* reply = g_dbus_connection_call_sync(sessionBus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                "GetAddress", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                10000, nullptr, nullptr);
  g_object_unref(sessionBus);
  if (!reply) return;
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  // address points into the reply, so the reply is released only after the connection is made.
  g_variant_unref(reply);
  // The first call on the registry starts it, before any program looks for it.
  if (connection_) children(connection_, {kRegistry, kRootPath});
}

AccessibilityBus::~AccessibilityBus() {
  // The connection is owned here and released here.
  if (connection_) g_object_unref(connection_);
}

// Every focused, visible object across all programs, in walk order. There can be several, since
// each window keeps its own focus.
std::vector<AccessibilityBus::Focus> AccessibilityBus::focusedObjects() const {
  std::vector<Focus> found;
  if (!connection_) return found;
  walk(connection_, [&](const Visit& at) {
    if (!has(at.states, kFocused)) return true;
    // Text is read only for editable objects. A failed read gives "".
    Focus focus{roleName(connection_, at.node), name(connection_, at.node), at.window, has(at.states, kEditable), {}};
    if (focus.editable) focus.text = text(connection_, at.node).value_or("");
    found.push_back(std::move(focus));
    return true;
  });
  return found;
}

// The match is on a substring of the window name: the first match in walk order wins, and an empty
// window matches the first focused object.
std::optional<AccessibilityBus::Focus> AccessibilityBus::focusedIn(const std::string& window) const {
  for (Focus& focus : focusedObjects()) {
    if (focus.window.find(window) != std::string::npos) return std::move(focus);
  }
  return std::nullopt;
}

std::string AccessibilityBus::dump() const {
  if (!connection_) return "no accessibility bus\n";
  std::ostringstream out;
  walk(connection_, [&](const Visit& at) {
    // Two spaces of indent for each level: depth 2 gives four.
    out << std::string(2 * at.depth, ' ') << roleName(connection_, at.node) << " \"" << name(connection_, at.node)
        << "\"" << (has(at.states, kFocused) ? " focused" : "") << (has(at.states, kEditable) ? " editable" : "");
    if (has(at.states, kEditable)) out << " text \"" << text(connection_, at.node).value_or("") << "\"";
    out << "\n";
    return true;
  });
  return out.str();
}

}  // namespace tn::testing
