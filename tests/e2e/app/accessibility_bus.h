#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace tn::testing {

class TestSession;

// A test session's accessibility bus, read as a screen reader reads it: which object has the
// keyboard focus, in which window, and what a text field holds, so that a test can wait for typed text to land instead of
// pausing between keys. Make it before the program starts: the toolkit registers with the bus's
// registry only when that registry already runs, and this starts it. Main thread.
class AccessibilityBus {
 public:
  explicit AccessibilityBus(const TestSession& session);
  ~AccessibilityBus();
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  // The object that has the keyboard focus in a program on the bus.
  struct Focus {
    std::string role;  // as the bus names it: "text box", "menu item", …
    std::string name;
    std::string window;  // the name (title) of the window it is in
    bool editable = false;
    std::string text;  // what an editable object holds
  };

  // The focused object of every window and open menu: each keeps its own, so the one that takes
  // the keys is the one in the window that has the keyboard.
  std::vector<Focus> focusedObjects() const;
  // The focused object in the window whose name (title) contains window.
  std::optional<Focus> focusedIn(const std::string& window) const;
  // Every object showing on the bus, one a line (role, states, name, text), for failure messages.
  std::string dump() const;

 private:
  GDBusConnection* connection_ = nullptr;
};

}  // namespace tn::testing
