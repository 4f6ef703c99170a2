/*
 * Shows views as TnViewWidget containers. A GtkViewPeer owns each widget and keeps its children in
 * model order, with the optional content widget first so it is drawn beneath. The widget's measure
 * reports the model frame as its natural size. Its size_allocate stretches the content to fill and
 * places each subview at its model frame. ensurePeer creates peers lazily: it attaches a peer to
 * its view before starting it, and start builds the subviews' widgets recursively. layoutDepth
 * lets frame changes made during an allocation skip asking GTK for another resize.
 */
#include "platform/gtk/view_peer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/gtk/css.h"
#include "platform/gtk/pixels.h"
#include "platform/gtk/player_layer_content.h"
#include "platform/gtk/text_field_content.h"
#include "platform/ui/text_field.h"

namespace platform::gtk {
namespace {

// Depth of allocations in progress. A model frame changed while GTK lays out (a content view
// following its allocation, its subviews autoresizing) is picked up by that same pass, and GTK
// must not be asked for another one from inside it. Main thread only.
int layoutDepth = 0;

// RAII, so the depth is restored on every exit from size_allocate, including its early return.
struct LayoutScope {
  LayoutScope() { ++layoutDepth; }
  ~LayoutScope() { --layoutDepth; }
};

}  // namespace

class GtkViewPeer;

}  // namespace platform::gtk

// The container widget. Its instance holds the model weakly, so a widget that outlives its view
// (someone else still holds a reference) lays out nothing instead of touching freed memory.
struct TnViewWidget {
  GtkWidget parent_instance;
  // Heap-allocated in init and deleted in finalize. It is empty until a peer sets it, and empty
  // again once the peer is gone.
  std::weak_ptr<platform::View>* model;
  // The peer's content_ holds the reference; this field only records which child is the content.
  GtkWidget* content;  // a child of ours, or null
  // Set through setFollowsAllocation; when true, size_allocate writes the allocated size back into
  // the model's frame.
  gboolean followsAllocation;
};

struct TnViewWidgetClass {
  GtkWidgetClass parent_class;
};

// Defines tn_view_widget_get_type and tn_view_widget_parent_class, wired to the init and
// class_init functions below.
G_DEFINE_TYPE(TnViewWidget, tn_view_widget, GTK_TYPE_WIDGET)

namespace platform::gtk {
namespace {

TnViewWidget* asViewWidget(GtkWidget* widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, tn_view_widget_get_type(), TnViewWidget);
}

// The measured sizes are discarded.
void measureChild(GtkWidget* child) {
  // GTK expects a widget to have been measured before it is allocated.
  gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, nullptr, nullptr, nullptr);
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// The peer of a view: owns the container widget and keeps its children in the model's order.
class GtkViewPeer : public ViewPeer {
 public:
  // The sunk reference makes the peer the widget's owner. weak_from_this is empty unless the view
  // is held by a shared_ptr, in which case the widget lays out nothing. Pointer targeting and
  // clipping are read only here.
  explicit GtkViewPeer(View& model) : model_(model) {
    widget_.reset(GTK_WIDGET(g_object_ref_sink(g_object_new(tn_view_widget_get_type(), nullptr))));
    *asViewWidget(widget_.get())->model = model.weak_from_this();
    if (auto* field = dynamic_cast<TextField*>(&model)) text_.emplace(*field);
    if (auto* layer = dynamic_cast<PlayerLayer*>(&model)) video_.emplace(*layer);
    gtk_widget_set_can_target(widget_.get(), !model.passesPointerEventsThrough());
    if (model.clipsToBounds()) gtk_widget_set_overflow(widget_.get(), GTK_OVERFLOW_HIDDEN);
  }

  // The weak model is cleared first, so a widget kept alive elsewhere stops reading this view. A
  // window's child is removed through the window rather than unparented.
  ~GtkViewPeer() override {
    *asViewWidget(widget_.get())->model = {};
    if (GtkWidget* parent = gtk_widget_get_parent(widget_.get())) {
      if (GTK_IS_WINDOW(parent)) {
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
      } else {
        gtk_widget_unparent(widget_.get());
      }
    }
  }

  GtkWidget* widget() const { return widget_.get(); }

  // Called once the peer is attached to its model, so that subviews find their parent's peer.
  void start() {
    // Content goes in before subviewsChanged, which inserts the subviews after it.
    if (text_) setContent(text_->label());
    if (video_) setContent(video_->picture());
    subviewsChanged();
    appearanceChanged();
  }

  // Passing the current content does nothing, and null removes it. The new widget is sunk and
  // referenced by content_, and is taken from any other parent first.
  void setContent(GtkWidget* content) {
    TnViewWidget* self = asViewWidget(widget_.get());
    if (self->content == content) return;
    if (self->content) gtk_widget_unparent(self->content);
    content_.reset(content ? GTK_WIDGET(g_object_ref_sink(content)) : nullptr);
    self->content = content;
    if (content) {
      if (gtk_widget_get_parent(content)) gtk_widget_unparent(content);
      gtk_widget_insert_after(content, widget_.get(), nullptr);  // first child: drawn beneath the rest
    }
    gtk_widget_queue_resize(widget_.get());
  }

  // During an allocation, the pass in progress already picks up the new frame.
  void frameChanged() override {
    if (layoutDepth > 0) return;
    gtk_widget_queue_resize(widget_.get());
  }

  // widgetForView creates peers for subviews that lack one. With children C (content), A, B and
  // the model now ordering B, A, nothing is dropped and the reinsertion yields C, B, A.
  void subviewsChanged() override {
    GtkWidget* container = widget_.get();
    std::vector<GtkWidget*> wanted;
    for (const auto& subview : model_.subviews()) wanted.push_back(widgetForView(*subview));
    // Drop children that are no longer subviews.
    for (GtkWidget* child = gtk_widget_get_first_child(container); child;) {
      GtkWidget* next = gtk_widget_get_next_sibling(child);
      if (child != asViewWidget(container)->content && std::find(wanted.begin(), wanted.end(), child) == wanted.end()) {
        gtk_widget_unparent(child);
      }
      child = next;
    }
    // Then put the subviews in model order above the content widget.
    GtkWidget* previous = asViewWidget(container)->content;
    for (GtkWidget* child : wanted) {
      // A subview widget still held by another container, a window included, is detached before it
      // is inserted here.
      if (GtkWidget* parent = gtk_widget_get_parent(child); parent && parent != container) {
        if (GTK_IS_WINDOW(parent)) {
          gtk_window_set_child(GTK_WINDOW(parent), nullptr);
        } else {
          gtk_widget_unparent(child);
        }
      }
      gtk_widget_insert_after(child, container, previous);
      previous = child;
    }
    // Only allocation is queued, since this widget's own natural size comes from its frame and not
    // its children.
    gtk_widget_queue_allocate(container);
  }

  void appearanceChanged() override {
    GtkWidget* widget = widget_.get();
    gtk_widget_set_visible(widget, !model_.isHidden());
    std::optional<Color> background = model_.backgroundColor();
    if (text_) {
      // A text field that does not draw its background shows no background colour, whatever the
      // view says.
      if (!text_->model().drawsBackground()) background.reset();
      text_->update();
    }
    if (video_) video_->update();
    // With no background, the style is applied as an empty rule.
    style_.apply(widget, background ? "background-color: " + cssColor(*background) + ";" : "");
  }

 private:
  View& model_;  // owns this peer
  GObjectPtr<GtkWidget> widget_;
  GObjectPtr<GtkWidget> content_;
  std::optional<TextFieldContent> text_;
  std::optional<PlayerLayerContent> video_;
  WidgetStyle style_;
};

namespace {

// Null when the view has no peer or a peer of another kind.
GtkViewPeer* peerOf(View& view) { return dynamic_cast<GtkViewPeer*>(view.peer()); }

// The peer is handed to the view before start, so that peerOf(view) already finds it during start.
GtkViewPeer& ensurePeer(View& view) {
  if (auto* peer = peerOf(view)) return *peer;
  auto owned = std::make_unique<GtkViewPeer>(view);
  GtkViewPeer& peer = *owned;
  view.setPeer(std::move(owned));
  peer.start();
  return peer;
}

}  // namespace

GtkWidget* widgetForView(View& view) { return ensurePeer(view).widget(); }

void setContentWidget(View& view, GtkWidget* widget) { ensurePeer(view).setContent(widget); }

// Creates the peer if needed; returns null when no content is set.
GtkWidget* contentWidget(View& view) { return asViewWidget(ensurePeer(view).widget())->content; }

void setFollowsAllocation(View& view, bool follows) {
  asViewWidget(ensurePeer(view).widget())->followsAllocation = follows;
}

}  // namespace platform::gtk

using platform::gtk::asViewWidget;

// The minimum is always 0 and the natural size is the frame rounded, so a width of 100.4 gives
// 100. A dead model gives 0, and -1 reports no baseline.
static void tn_view_widget_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural,
                                   int* minimumBaseline, int* naturalBaseline) {
  *minimum = 0;
  *natural = 0;
  *minimumBaseline = -1;
  *naturalBaseline = -1;
  if (auto model = asViewWidget(widget)->model->lock()) {
    const auto& frame = model->frame();
    *natural = platform::gtk::pixelSize(orientation == GTK_ORIENTATION_HORIZONTAL ? frame.width : frame.height);
  }
}

// The model's frame size is updated first, so subviews have autoresized before they are placed.
// LayoutScope keeps their frameChanged calls from queueing resizes.
static void tn_view_widget_size_allocate(GtkWidget* widget, int width, int height, int) {
  TnViewWidget* self = asViewWidget(widget);
  platform::gtk::LayoutScope scope;
  auto model = self->model->lock();
  if (model && self->followsAllocation) model->setFrameSize({double(width), double(height)});
  if (self->content && gtk_widget_get_visible(self->content)) {
    platform::gtk::measureChild(self->content);
    GtkAllocation all{0, 0, width, height};
    gtk_widget_size_allocate(self->content, &all, -1);
  }
  // Without a live model there are no subview frames to place, only the content.
  if (!model) return;
  for (const auto& subview : model->subviews()) {
    auto* peer = platform::gtk::peerOf(*subview);
    if (!peer) continue;
    GtkWidget* child = peer->widget();
    // Subviews with no peer, with a widget parented elsewhere, or hidden are skipped.
    if (gtk_widget_get_parent(child) != widget || !gtk_widget_get_visible(child)) continue;
    const auto& frame = subview->frame();
    platform::gtk::measureChild(child);
    // The origin is passed as a float translation without rounding; only the size goes through
    // pixelSize.
    graphene_point_t origin = GRAPHENE_POINT_INIT(float(frame.x), float(frame.y));
    gtk_widget_allocate(child, platform::gtk::pixelSize(frame.width), platform::gtk::pixelSize(frame.height), -1,
                        gsk_transform_translate(nullptr, &origin));
  }
}

// content is cleared before the children are unparented; the peer's content_ still holds its
// reference. The loop finds nothing on a repeated dispose.
static void tn_view_widget_dispose(GObject* object) {
  GtkWidget* widget = GTK_WIDGET(object);
  asViewWidget(widget)->content = nullptr;
  while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
  G_OBJECT_CLASS(tn_view_widget_parent_class)->dispose(object);
}

// The weak_ptr allocated in init is freed only here, after the last reference is gone.
static void tn_view_widget_finalize(GObject* object) {
  delete asViewWidget(GTK_WIDGET(object))->model;
  G_OBJECT_CLASS(tn_view_widget_parent_class)->finalize(object);
}

// The CSS name "tn-view" lets style rules select these widgets.
static void tn_view_widget_class_init(TnViewWidgetClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = tn_view_widget_dispose;
  G_OBJECT_CLASS(klass)->finalize = tn_view_widget_finalize;
  GTK_WIDGET_CLASS(klass)->measure = tn_view_widget_measure;
  GTK_WIDGET_CLASS(klass)->size_allocate = tn_view_widget_size_allocate;
  gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "tn-view");
}

static void tn_view_widget_init(TnViewWidget* self) {
  self->model = new std::weak_ptr<platform::View>();
  self->content = nullptr;
  self->followsAllocation = FALSE;
}
