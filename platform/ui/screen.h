#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform {

// A display: its whole area and the part windows may use, which leaves out panels and docks (the
// work area on X11). Both in the desktop's coordinates. Plain value; main thread.
struct Screen {
  Rect frame;
  Rect visibleFrame;

  // The main screen (the one the provider lists first), or none when there is no display.
  static std::optional<Screen> main();
  static std::vector<Screen> screens();
  // The screen that shares the most area with the rectangle; for an empty rectangle the one that
  // contains its origin. None when no screen does.
  static std::optional<Screen> containing(const Rect& rect);

  // Installs where screens come from; null leaves no screens at all.
  static void setProvider(std::shared_ptr<class ScreenProvider> provider);

  bool operator==(const Screen&) const = default;
};

// Lists the displays, main screen first. The GTK layer fills it from the display's monitors;
// tests script it. Main thread.
class ScreenProvider {
 public:
  virtual ~ScreenProvider() = default;
  virtual std::vector<Screen> screens() = 0;
};

// Answers with the screens a test set. Main thread.
class ScriptedScreenProvider : public ScreenProvider {
 public:
  explicit ScriptedScreenProvider(std::vector<Screen> screens = {}) : screens_(std::move(screens)) {}
  void setScreens(std::vector<Screen> screens) { screens_ = std::move(screens); }
  std::vector<Screen> screens() override { return screens_; }

 private:
  std::vector<Screen> screens_;
};

}  // namespace platform
