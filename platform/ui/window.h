#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace platform {

class UserDefaults;
class Window;

// The widths of what the windowing system draws around a window's content area (title bar and
// borders), in logical pixels. Plain value; any thread.
struct Insets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const Insets&) const = default;
};

// What a window tells the object that shows it (its peer). Main thread.
class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  virtual void frameChanged() = 0;
  virtual void contentViewChanged() = 0;
  // Title, background colour or minimum size.
  virtual void appearanceChanged() = 0;
  virtual void orderFront(bool makeKey) = 0;
  virtual void orderOut() = 0;
  // The window became a sheet of sheetParent(), or stopped being one.
  virtual void sheetParentChanged() = 0;
  // Closed with released-when-closed on: the window is no longer shown or listed.
  virtual void released() = 0;
};

// A top-level window: a frame on the desktop (top-left origin; the frame is the window's content
// area, decorations belong to the windowing system), a content view that fills it, a title, a
// background colour, a minimum size, and whether it is shown and key. Windows register with the
// application on creation, which lists them weakly; whoever keeps a window alive holds it.
// Closing hides the window; with released-when-closed on (the default) it also leaves the
// application's window list for good. Works the same with or without a peer. Main thread.
//
//   auto window = platform::Window::create({0, 0, 1280, 720});
//   window->setMinSize({1024, 700});
//   window->setFrameAutosaveName("Main");    // the frame is kept in the user defaults
//   window->makeKeyAndOrderFront();
class Window : public std::enable_shared_from_this<Window> {
 public:
  using SheetCompletion = std::function<void(long returnCode)>;

  // The window registers with Application::shared() and gets a peer when a peer factory is
  // installed there.
  static std::shared_ptr<Window> create(Rect contentRect = {});
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const Rect& frame() const { return frame_; }
  // Moves and resizes the window; the content view follows. display asks the peer to redraw at
  // once, which it does anyway.
  void setFrame(const Rect& frame, bool display = true);
  // Centres the window, decorations included, on the visible frame of its screen (or the main
  // screen).
  void center();
  // Makes the window's outline, decorations included, the area (a screen's visible frame): the
  // frame is the area less the decorations. The window goes on fitting the area when the
  // windowing system reports other decorations later, until its frame is set otherwise (by
  // setFrame or by the user).
  void fitTo(const Rect& area);

  // What the windowing system adds around the frame. Zero until the peer learns it, and zero
  // where the window draws its own title bar inside its frame.
  const Insets& decorations() const { return decorations_; }
  // The frame grown by the decorations: what the user sees of the window on the desktop.
  Rect decoratedFrame() const;
  // Called by the peer when the windowing system reports the decorations. A fitted window
  // (see fitTo) is fitted again, and the peer is told of its new frame.
  void decorationsChanged(const Insets& insets);
  // The screen that shows most of the window, or none.
  std::optional<Screen> screen() const;

  // Called by the peer when the user moved or resized the window: updates the frame and saves it
  // under the frame autosave name, if there is one.
  void frameChangedByUser(const Rect& frame);

  const std::shared_ptr<View>& contentView() const { return contentView_; }
  // The view is sized to fill the window.
  void setContentView(std::shared_ptr<View> view);
  const std::shared_ptr<ViewController>& contentViewController() const { return contentViewController_; }
  // Sets the controller's view as the content view; the window first takes that view's size.
  void setContentViewController(std::shared_ptr<ViewController> controller);

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color);
  const Size& minSize() const { return minSize_; }
  void setMinSize(Size size);

  bool isVisible() const { return visible_; }
  bool isKeyWindow() const;
  void orderFront();
  void makeKeyAndOrderFront();
  void orderOut();
  // Called by the peer when the user gave the window the focus: it becomes key without being
  // ordered front again.
  void becomeKeyWindow();
  // Hides the window and saves its frame under the autosave name; see the class comment for
  // released-when-closed.
  void close();

  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool flag) { releasedWhenClosed_ = flag; }

  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  bool autorecalculatesKeyViewLoop() const { return autorecalculatesKeyViewLoop_; }
  void setAutorecalculatesKeyViewLoop(bool flag) { autorecalculatesKeyViewLoop_ = flag; }

  // Sheets: child windows shown attached to this one, held strongly until ended.
  std::vector<std::shared_ptr<Window>> sheets() const { return sheets_; }
  // Refused (false) for null, this window, or a window that already is a sheet.
  bool beginSheet(const std::shared_ptr<Window>& sheet, SheetCompletion completion = {});
  // Detaches the sheet and calls its completion with returnCode. The sheet stays shown until it
  // is ordered out or closed. False when it is not a sheet of this window.
  bool endSheet(const Window& sheet, long returnCode = 0);
  std::shared_ptr<Window> sheetParent() const { return sheetParent_.lock(); }

  // Frame autosave. The key under which a name's frame is kept: "WindowFrame <name>".
  static std::string savedFrameKey(std::string_view name);
  const std::string& frameAutosaveName() const { return frameAutosaveName_; }
  // From now on the frame is saved under name when the user moves or resizes the window and
  // when it closes. An empty name stops saving. The saved frame is not applied here.
  void setFrameAutosaveName(std::string name);
  // Applies the frame saved under name; false when none is saved or it is malformed.
  bool setFrameUsingName(std::string_view name);
  // Saves the current frame under name now.
  void saveFrameUsingName(std::string_view name) const;
  // Where frames are saved and read; UserDefaults::standard() unless another is given here.
  void setUserDefaults(std::shared_ptr<UserDefaults> defaults) { defaults_ = std::move(defaults); }

  WindowPeer* peer() const { return peer_.get(); }
  void setPeer(std::unique_ptr<WindowPeer> peer) { peer_ = std::move(peer); }

 private:
  struct PrivateTag {};

 public:
  Window(PrivateTag, Rect contentRect) : frame_(contentRect) {}

 private:
  UserDefaults& defaults() const;
  void applyFrame(const Rect& frame);
  void setFrameFitting(const Rect& area);
  void detachContentView();

  Rect frame_;
  Insets decorations_;
  std::optional<Rect> fittedArea_;  // the area of the last fitTo, until the frame is set otherwise
  std::shared_ptr<View> contentView_;
  std::shared_ptr<ViewController> contentViewController_;
  std::string title_;
  std::optional<Color> backgroundColor_;
  Size minSize_;
  bool visible_ = false;
  bool releasedWhenClosed_ = true;
  bool autorecalculatesKeyViewLoop_ = false;
  std::string identifier_;
  std::vector<std::shared_ptr<Window>> sheets_;
  std::vector<SheetCompletion> sheetCompletions_;  // parallel to sheets_
  std::weak_ptr<Window> sheetParent_;
  std::string frameAutosaveName_;
  std::shared_ptr<UserDefaults> defaults_;
  // Declared last so the peer goes first, while the model it mirrors is still whole.
  std::unique_ptr<WindowPeer> peer_;
};

}  // namespace platform
