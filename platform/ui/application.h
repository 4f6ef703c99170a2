#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/url.h"
#include "platform/ui/image.h"
#include "platform/ui/menu.h"

namespace platform {

class Window;
class WindowPeer;

// The text-editing commands of the Edit menu. They act on whatever has the keyboard focus in the
// key window (a text field of the page, or the page itself).
enum class EditingCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

// The program's answers to the application's life events. Main thread.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // The application has started and shows nothing yet.
  virtual void applicationDidFinishLaunching() {}
  // The user launched the program again while it runs. The answer says whether the delegate
  // handled it.
  virtual bool applicationShouldHandleReopen(bool hasVisibleWindows) {
    (void)hasVisibleWindows;
    return true;
  }
  // URLs that the desktop handed to the program.
  virtual void applicationOpenURLs(const std::vector<URL>& urls) { (void)urls; }
  // The program is about to end: release what must not outlive it, within a short bound, since
  // nothing is shown any more. May come more than once (a quit asked twice); answer each.
  virtual void applicationWillTerminate() {}
};

// What the application model asks of the layer that runs it. Main thread.
class ApplicationPeer {
 public:
  virtual ~ApplicationPeer() = default;
  virtual void activate() = 0;
  virtual void terminate() = 0;
  // The main menu was replaced (possibly by none); the peer shows the new one.
  virtual void mainMenuChanged() = 0;
  virtual void applicationIconChanged() = 0;
  virtual void showAboutPanel() = 0;
  // Runs command on the focused widget of the key window; nothing when it takes no such command.
  virtual void performEditingCommand(EditingCommand command) { (void)command; }
  // Minimises window on the desktop.
  virtual void miniaturize(Window& window) { (void)window; }
};

// Makes the peers of models created while a display layer runs. Main thread.
class PeerFactory {
 public:
  virtual ~PeerFactory() = default;
  virtual std::unique_ptr<WindowPeer> makeWindowPeer(Window& window) = 0;
};

// The one application object: its windows in creation order (listed weakly), the main menu, the
// icon, and the delegate. It starts with the standard main menu. Main thread.
//
//   auto& app = platform::Application::shared();
//   auto file = app.mainMenu()->itemWithTitle("File")->submenu();
//   for (const auto& window : app.windows()) { ... }
class Application {
 public:
  static Application& shared();

  // The name the standard menus carry.
  static constexpr const char* kApplicationName = "TallyNest.AI";

  // An application menu ("TallyNest.AI": About, separator, Quit with Ctrl+Q), a "File" menu
  // ("Close Window" with Ctrl+W closing the key window), an "Edit" menu (Undo Ctrl+Z, Redo
  // Ctrl+Shift+Z, Cut, Copy, Paste, Select All, each an editing command whose key reaches the
  // focused view first) and a "Window" menu ("Minimize" with Ctrl+M).
  static std::shared_ptr<Menu> makeStandardMainMenu();

  // The live windows, in the order they were created.
  std::vector<std::shared_ptr<Window>> windows();
  bool hasVisibleWindows();
  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }

  const std::shared_ptr<Menu>& mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> menu);

  const std::optional<Image>& applicationIconImage() const { return iconImage_; }
  void setApplicationIconImage(std::optional<Image> image);

  bool isActive() const { return active_; }
  void activateIgnoringOtherApps(bool flag);
  // Ends the program: the peer ends its main loop and reports the end through
  // applicationWillTerminate(). Without a peer there is no loop to end, and the delegate hears
  // applicationWillTerminate() at once.
  void terminate();
  // Tells the delegate the program is ending; the peer calls it when its loop has ended.
  void notifyWillTerminate();
  void orderFrontStandardAboutPanel();
  // Sends command to the focus of the key window, through the peer; nothing without one.
  void sendEditingCommand(EditingCommand command);
  // Minimises the key window; nothing when there is none or no peer.
  void miniaturizeKeyWindow();

  const std::shared_ptr<ApplicationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

  ApplicationPeer* peer() const { return peer_.get(); }
  void setPeer(std::unique_ptr<ApplicationPeer> peer);
  const std::shared_ptr<PeerFactory>& peerFactory() const { return peerFactory_; }
  void setPeerFactory(std::shared_ptr<PeerFactory> factory) { peerFactory_ = std::move(factory); }

 private:
  friend class Window;
  Application();
  void addWindow(const std::shared_ptr<Window>& window);
  void removeWindow(const Window& window);
  void setKeyWindow(const std::shared_ptr<Window>& window) { keyWindow_ = window; }
  void resignKeyWindow(const Window& window);

  std::vector<std::weak_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
  std::shared_ptr<Menu> mainMenu_;
  std::optional<Image> iconImage_;
  bool active_ = false;
  std::shared_ptr<ApplicationDelegate> delegate_;
  std::shared_ptr<PeerFactory> peerFactory_;
  std::unique_ptr<ApplicationPeer> peer_;
};

}  // namespace platform
