#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace platform {

class View;
class Window;

// Which parts of a view stretch when its superview's size changes. The bit values are the
// classic min/max-coordinate ones; with our top-left origin the min-y margin is the top one.
enum AutoresizingMask : std::uint32_t {
  kViewNotSizable = 0,
  kViewFlexibleLeftMargin = 1,
  kViewFlexibleWidth = 2,
  kViewFlexibleRightMargin = 4,
  kViewFlexibleTopMargin = 8,
  kViewFlexibleHeight = 16,
  kViewFlexibleBottomMargin = 32,
};

// The spring-and-strut rule: the change of the superview's size along each axis is shared by the
// flexible parts of that axis (margin before, size, margin after) in proportion to their current
// lengths, or equally when those lengths are all zero. Parts that are not flexible keep their
// length. Returns the subview's new frame.
Rect autoresizedFrame(const Rect& frame, std::uint32_t mask, Size oldSuperviewSize, Size newSuperviewSize);

// What a view tells the object that shows it (its peer) when its state changes. Main thread.
class ViewPeer {
 public:
  virtual ~ViewPeer() = default;
  virtual void frameChanged() = 0;
  // The subviews list changed (added, removed or reordered).
  virtual void subviewsChanged() = 0;
  // Background colour, hidden flag, or a subclass's own properties.
  virtual void appearanceChanged() = 0;
};

// A rectangle in a window that may draw a background and holds subviews, drawn in order (the last
// one topmost). Frames are in the superview's coordinates; bounds is the view's own rectangle,
// origin (0, 0). Owned by std::shared_ptr; a superview holds its subviews strongly and is known
// to them weakly. Works the same with or without a peer. Main thread.
//
//   auto root = platform::View::create({0, 0, 1280, 720});
//   auto label = platform::View::create({40, 290, 1200, 140});
//   label->setAutoresizingMask(platform::kViewFlexibleWidth);
//   root->addSubview(label);
class View : public std::enable_shared_from_this<View> {
 public:
  static std::shared_ptr<View> create(Rect frame = {});
  explicit View(Rect frame = {});
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The class name the log prints ("View"); subclasses return their own.
  virtual std::string className() const { return "View"; }

  const Rect& frame() const { return frame_; }
  // Moves and resizes the view; when the size changes, subviews are autoresized.
  void setFrame(const Rect& frame);
  void setFrameSize(Size size) { setFrame({frame_.x, frame_.y, size.width, size.height}); }
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }

  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  // The window whose content view this view is, or whose content view holds it.
  std::shared_ptr<Window> window() const;

  // Appends the view as the topmost subview, taking it from its former superview. Adding a view
  // to itself or to one of its own subviews is refused (returns false).
  bool addSubview(const std::shared_ptr<View>& view);
  void removeFromSuperview();

  std::uint32_t autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(std::uint32_t mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool flag) { autoresizesSubviews_ = flag; }

  // Whether setBackgroundColor has any effect; a view that draws nothing of its own says no.
  virtual bool acceptsBackgroundColor() const { return true; }
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  // Ignored when the view does not accept a background colour.
  void setBackgroundColor(std::optional<Color> color);

  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);

  // Called after the window that holds the view changed (it entered one, left one, or both).
  virtual void viewDidMoveToWindow() {}

  // A view that only shows something (a video over the page) lets the pointer reach what lies
  // beneath it.
  virtual bool passesPointerEventsThrough() const { return false; }
  // Whether what the view's subviews draw outside its bounds is cut off.
  virtual bool clipsToBounds() const { return false; }

  ViewPeer* peer() const { return peer_.get(); }
  void setPeer(std::unique_ptr<ViewPeer> peer) { peer_ = std::move(peer); }

 protected:
  void notifyAppearanceChanged() {
    if (peer_) peer_->appearanceChanged();
  }

 private:
  friend class Window;
  void resizeSubviews(Size oldSize);
  bool isDescendantOf(const View& other) const;
  void setWindow(const std::weak_ptr<Window>& window);
  void windowDidChange();
  // Leaves the superview without telling anyone of a window change; false when there was none.
  bool detachFromSuperview();

  Rect frame_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<View> superview_;
  std::weak_ptr<Window> window_;  // set on a window's content view only
  std::uint32_t autoresizingMask_ = kViewNotSizable;
  bool autoresizesSubviews_ = true;
  std::optional<Color> backgroundColor_;
  bool hidden_ = false;
  // Declared last so the peer goes first, while the model it mirrors is still whole.
  std::unique_ptr<ViewPeer> peer_;
};

}  // namespace platform
