/*
 * Models a top-level window whose frame is the content rectangle, with decoration insets lying
 * outside it; the content view is kept sized to that frame at origin zero. A frame can be fitted
 * to an area that includes decorations and refitted when the insets change, centred on a screen's
 * visible area, or saved to and restored from user defaults. The window list and key-window state
 * live in the shared Application, and sheets are held in two lists indexed together.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"

namespace platform {

std::shared_ptr<Window> Window::create(Rect contentRect) {
  auto window = std::make_shared<Window>(PrivateTag{}, contentRect);
  auto& app = Application::shared();
  // The window is registered with the application before it gets a peer; with no peer factory it
  // runs without one.
  app.addWindow(window);
  if (const auto& factory = app.peerFactory()) window->setPeer(factory->makeWindowPeer(*window));
  return window;
}

Window::~Window() {
  peer_.reset();
  if (contentView_) contentView_->setWindow({});
}

void Window::applyFrame(const Rect& frame) {
  if (frame == frame_) return;
  frame_ = frame;
  // The content view fills the frame at origin zero, which autoresizes its subviews when the size
  // changed.
  if (contentView_) contentView_->setFrame({0, 0, frame.width, frame.height});
}

void Window::setFrame(const Rect& frame, bool) {
  // Any explicit placement, even one to the current frame, ends fitting, so later decoration
  // changes no longer move the window.
  fittedArea_.reset();
  if (frame == frame_) return;
  applyFrame(frame);
  if (peer_) peer_->frameChanged();
}

void Window::setFrameFitting(const Rect& area) {
  const Insets& d = decorations_;
  setFrame({area.x + d.left, area.y + d.top, std::max(0.0, area.width - d.left - d.right),
            std::max(0.0, area.height - d.top - d.bottom)});
  // Stored after setFrame because setFrame clears it. Example: area {0, 0, 800, 600} with a top
  // inset of 30 and no others gives the frame {0, 30, 800, 570}.
  fittedArea_ = area;
}

void Window::fitTo(const Rect& area) { setFrameFitting(area); }

Rect Window::decoratedFrame() const {
  const Insets& d = decorations_;
  return {frame_.x - d.left, frame_.y - d.top, frame_.width + d.left + d.right, frame_.height + d.top + d.bottom};
}

void Window::decorationsChanged(const Insets& insets) {
  if (insets == decorations_) return;
  decorations_ = insets;
  // A fitted window is refitted, so its outline still fills the same area with the new insets.
  if (fittedArea_) setFrameFitting(*fittedArea_);
}

void Window::frameChangedByUser(const Rect& frame) {
  fittedArea_.reset();
  // The peer already shows this frame; telling it again would only echo.
  applyFrame(frame);
  // Saved on every move or resize by the user, so the stored frame follows them.
  if (!frameAutosaveName_.empty()) saveFrameUsingName(frameAutosaveName_);
}

std::optional<Screen> Window::screen() const { return Screen::containing(frame_); }

void Window::center() {
  auto target = screen();
  // The screen that shares the most area with the frame is used, else the main one; with neither,
  // the window stays where it is.
  if (!target) target = Screen::main();
  if (!target) return;
  const Rect& area = target->visibleFrame;
  const Rect outline = decoratedFrame();
  // Example: visible frame {0, 0, 1920, 1080}, frame 800 by 600, insets 30 on top and 1 on each
  // side. The outline is 802 by 630, so x = floor(559) + 1 = 560 and y = floor(225) + 30 = 255.
  setFrame({std::floor(area.x + (area.width - outline.width) / 2) + decorations_.left,
            std::floor(area.y + (area.height - outline.height) / 2) + decorations_.top, frame_.width, frame_.height});
}

void Window::detachContentView() {
  if (!contentView_) return;
  contentView_->setWindow({});
  contentView_.reset();
}

void Window::setContentView(std::shared_ptr<View> view) {
  if (view == contentView_) return;
  detachContentView();
  // A controller is kept only while its view is the content view.
  if (contentViewController_ && contentViewController_->view() != view) contentViewController_.reset();
  contentView_ = std::move(view);
  if (contentView_) {
    // Taken out of any superview, so a view is never both a subview and a content view.
    contentView_->removeFromSuperview();
    contentView_->setWindow(weak_from_this());
    contentView_->setFrame({0, 0, frame_.width, frame_.height});
  }
  if (peer_) peer_->contentViewChanged();
}

void Window::setContentViewController(std::shared_ptr<ViewController> controller) {
  auto view = controller ? controller->view() : nullptr;
  contentViewController_ = std::move(controller);
  // The window takes the size of the controller's view, as a window built around a view does.
  if (view) setFrame({frame_.x, frame_.y, view->frame().width, view->frame().height});
  setContentView(std::move(view));
}

void Window::setTitle(std::string title) {
  if (title == title_) return;
  title_ = std::move(title);
  if (peer_) peer_->appearanceChanged();
}

void Window::setBackgroundColor(std::optional<Color> color) {
  if (color == backgroundColor_) return;
  backgroundColor_ = color;
  if (peer_) peer_->appearanceChanged();
}

void Window::setMinSize(Size size) {
  if (size == minSize_) return;
  minSize_ = size;
  if (peer_) peer_->appearanceChanged();
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::orderFront() {
  visible_ = true;
  if (peer_) peer_->orderFront(false);
}

void Window::makeKeyAndOrderFront() {
  visible_ = true;
  Application::shared().setKeyWindow(shared_from_this());
  if (peer_) peer_->orderFront(true);
}

void Window::becomeKeyWindow() { Application::shared().setKeyWindow(shared_from_this()); }

void Window::orderOut() {
  visible_ = false;
  Application::shared().resignKeyWindow(*this);
  if (peer_) peer_->orderOut();
}

void Window::close() {
  if (!frameAutosaveName_.empty()) saveFrameUsingName(frameAutosaveName_);
  const auto keep = weak_from_this().lock();  // the peer's close handler may hold the last reference
  orderOut();
  // Without releasedWhenClosed the window stays in the application's list and is only hidden.
  if (releasedWhenClosed_) {
    Application::shared().removeWindow(*this);
    if (peer_) peer_->released();
  }
}

bool Window::beginSheet(const std::shared_ptr<Window>& sheet, SheetCompletion completion) {
  // Refused for null, for the window itself, or for a window already attached as a sheet to any
  // parent.
  if (!sheet || sheet.get() == this || sheet->sheetParent_.lock()) return false;
  sheets_.push_back(sheet);
  sheetCompletions_.push_back(std::move(completion));
  sheet->sheetParent_ = weak_from_this();
  if (sheet->peer_) sheet->peer_->sheetParentChanged();
  sheet->orderFront();
  return true;
}

bool Window::endSheet(const Window& sheet, long returnCode) {
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    if (sheets_[i].get() != &sheet) continue;
    const auto ended = sheets_[i];
    // The completion is moved out, both lists are erased and the sheet's parent is cleared before
    // the completion runs, so it may begin or end other sheets on consistent lists.
    auto completion = std::move(sheetCompletions_[i]);
    sheets_.erase(sheets_.begin() + static_cast<std::ptrdiff_t>(i));
    sheetCompletions_.erase(sheetCompletions_.begin() + static_cast<std::ptrdiff_t>(i));
    ended->sheetParent_.reset();
    if (ended->peer_) ended->peer_->sheetParentChanged();
    if (completion) completion(returnCode);
    return true;
  }
  // False when the window is not one of this window's sheets; then no completion is called.
  return false;
}

std::string Window::savedFrameKey(std::string_view name) { return "WindowFrame " + std::string(name); }

UserDefaults& Window::defaults() const { return defaults_ ? *defaults_ : *UserDefaults::standard(); }

void Window::setFrameAutosaveName(std::string name) { frameAutosaveName_ = std::move(name); }

void Window::saveFrameUsingName(std::string_view name) const {
  if (name.empty()) return;
  // Stored as [x, y, width, height], the shape setFrameUsingName reads back.
  defaults().set(savedFrameKey(name), nlohmann::json::array({frame_.x, frame_.y, frame_.width, frame_.height}));
}

bool Window::setFrameUsingName(std::string_view name) {
  if (name.empty()) return false;
  const auto saved = defaults().get(savedFrameKey(name));
  // The file is ours, but it is still input read from disk: anything but four finite numbers
  // with a positive size counts as nothing saved.
  if (!saved || !saved->is_array() || saved->size() != 4) return false;
  double values[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& value = (*saved)[i];
    if (!value.is_number() || !std::isfinite(value.get<double>())) return false;
    values[i] = value.get<double>();
  }
  const Rect frame{values[0], values[1], values[2], values[3]};
  if (isEmpty(frame)) return false;
  setFrame(frame);
  return true;
}

}  // namespace platform
