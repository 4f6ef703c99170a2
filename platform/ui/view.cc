/*
 * Keeps a tree of views in which each view holds its subviews strongly and its superview weakly,
 * and reports each change to an optional peer. Resizing a view autoresizes its subviews by the
 * spring-and-strut rule, and they in turn resize theirs. Moving a subtree into or out of a window
 * walks it, so each view in it hears viewDidMoveToWindow. Only a window's content view stores its
 * window; other views find it by walking up.
 */
#include "platform/ui/view.h"

#include <algorithm>

#include "platform/ui/window.h"

namespace platform {
namespace {

// One axis of the spring-and-strut rule; origin and length are updated in place.
void resizeAxis(double& origin, double& length, double oldSuper, double newSuper, bool flexBefore, bool flexLength,
                bool flexAfter) {
  const double delta = newSuper - oldSuper;
  const int flexible = int(flexBefore) + int(flexLength) + int(flexAfter);
  if (delta == 0 || flexible == 0) return;
  // Negative lengths count as zero, and the margin after is whatever the old superview size leaves
  // past the view.
  const double before = std::max(0.0, origin);
  const double own = std::max(0.0, length);
  const double after = std::max(0.0, oldSuper - origin - length);
  const double total = (flexBefore ? before : 0) + (flexLength ? own : 0) + (flexAfter ? after : 0);
  // Example: the superview grows from 100 to 200 wide, with x 10 and width 50 (so the right margin
  // is 40), and the left margin and width are flexible. The total is 60, so x gains 100*10/60 to
  // about 26.67, width gains 100*50/60 to about 133.33, and the right margin stays 40. A flexible
  // after margin is never set directly; it takes what the origin and length leave.
  if (total > 0) {
    if (flexBefore) origin += delta * before / total;
    if (flexLength) length += delta * own / total;
  } else {
    const double share = delta / flexible;
    if (flexBefore) origin += share;
    if (flexLength) length += share;
  }
}

}  // namespace

Rect autoresizedFrame(const Rect& frame, std::uint32_t mask, Size oldSuperviewSize, Size newSuperviewSize) {
  Rect result = frame;
  resizeAxis(result.x, result.width, oldSuperviewSize.width, newSuperviewSize.width, mask & kViewFlexibleLeftMargin,
             mask & kViewFlexibleWidth, mask & kViewFlexibleRightMargin);
  resizeAxis(result.y, result.height, oldSuperviewSize.height, newSuperviewSize.height,
             mask & kViewFlexibleTopMargin, mask & kViewFlexibleHeight, mask & kViewFlexibleBottomMargin);
  return result;
}

std::shared_ptr<View> View::create(Rect frame) { return std::make_shared<View>(frame); }

View::View(Rect frame) : frame_(frame) {}

View::~View() {
  // The peer goes first, while the subviews it mirrors are still attached.
  peer_.reset();
  // Subviews may outlive this view when someone else holds them; they must not point back.
  for (auto& subview : subviews_) subview->superview_.reset();
}

void View::setFrame(const Rect& frame) {
  if (frame == frame_) return;
  const Size oldSize = frame_.size();
  frame_ = frame;
  // Subviews are resized before the peer hears of this view's own change.
  if (oldSize != frame.size()) resizeSubviews(oldSize);
  if (peer_) peer_->frameChanged();
}

void View::resizeSubviews(Size oldSize) {
  if (!autoresizesSubviews_) return;
  const Size newSize = frame_.size();
  // A copy: a peer reacting to a frame change must not invalidate the walk.
  const auto subviews = subviews_;
  for (const auto& subview : subviews) {
    subview->setFrame(autoresizedFrame(subview->frame_, subview->autoresizingMask_, oldSize, newSize));
  }
}

std::shared_ptr<Window> View::window() const {
  for (const View* view = this; view != nullptr;) {
    if (auto window = view->window_.lock()) return window;
    auto superview = view->superview_.lock();
    view = superview.get();
  }
  return nullptr;
}

bool View::isDescendantOf(const View& other) const {
  for (auto view = superview_.lock(); view; view = view->superview_.lock()) {
    if (view.get() == &other) return true;
  }
  return false;
}

bool View::addSubview(const std::shared_ptr<View>& view) {
  // isDescendantOf walks up from this view, so refusing when this view lies under the new one
  // keeps the tree free of cycles.
  if (!view || view.get() == this || isDescendantOf(*view)) return false;
  const auto keep = view;  // removeFromSuperview may drop the last other reference
  const auto oldWindow = view->window();
  // Adding a view this one already holds detaches it and appends it again, which moves it to the
  // top.
  view->detachFromSuperview();
  view->superview_ = weak_from_this();
  subviews_.push_back(view);
  if (peer_) peer_->subviewsChanged();
  // Compared with the window before the move, so a subtree moved within one window hears nothing.
  if (view->window() != oldWindow) view->windowDidChange();
  return true;
}

void View::removeFromSuperview() {
  const auto oldWindow = window();
  // Keeps this view alive while the superview drops its reference in detachFromSuperview.
  const auto keep = weak_from_this().lock();
  if (detachFromSuperview() && oldWindow) windowDidChange();
}

bool View::detachFromSuperview() {
  auto superview = superview_.lock();
  superview_.reset();
  if (!superview) return false;
  const auto keep = weak_from_this().lock();
  std::erase_if(superview->subviews_, [this](const auto& subview) { return subview.get() == this; });
  if (superview->peer_) superview->peer_->subviewsChanged();
  return true;
}

void View::setWindow(const std::weak_ptr<Window>& window) {
  // owner_before compares what the two pointers own without locking them, so the test still works
  // when the old window is already gone.
  const bool changed = window_.owner_before(window) || window.owner_before(window_);
  window_ = window;
  if (changed) windowDidChange();
}

void View::windowDidChange() {
  // A copy: a view reacting may change the list.
  const auto subviews = subviews_;
  // The view hears first, then each subview in copied order, depth first.
  viewDidMoveToWindow();
  for (const auto& subview : subviews) subview->windowDidChange();
}

void View::setBackgroundColor(std::optional<Color> color) {
  if (!acceptsBackgroundColor() || color == backgroundColor_) return;
  backgroundColor_ = color;
  notifyAppearanceChanged();
}

void View::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  notifyAppearanceChanged();
}

}  // namespace platform
