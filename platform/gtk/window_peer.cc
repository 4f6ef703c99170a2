#include "platform/gtk/window_peer.h"

#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

#include <optional>

#include "platform/base/dispatch_queue.h"
#include "platform/base/glib_ptr.h"
#include "platform/gtk/css.h"
#include "platform/gtk/pixels.h"
#include "platform/gtk/signal_connection.h"
#include "platform/gtk/view_peer.h"

namespace platform::gtk {
namespace {

// The X11 window manager's decorations of a toplevel, from the _NET_FRAME_EXTENTS property it
// keeps on the client window (left, right, top, bottom, in device pixels). None while the window
// manager has not set it, or when there is no window manager. Main thread, X11 surfaces only.
std::optional<Insets> x11FrameExtents(GdkSurface* surface) {
  Display* display = GDK_SURFACE_XDISPLAY(surface);
  const Atom property = gdk_x11_get_xatom_by_name_for_display(gdk_surface_get_display(surface), "_NET_FRAME_EXTENTS");
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  GdkDisplay* gdkDisplay = gdk_surface_get_display(surface);
  gdk_x11_display_error_trap_push(gdkDisplay);
  const int status = XGetWindowProperty(display, GDK_SURFACE_XID(surface), property, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &count, &remaining, &data);
  gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
  std::optional<Insets> result;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data) {
    // Format-32 properties come back as longs, whatever the size of a long.
    const auto* values = reinterpret_cast<const long*>(data);
    const double scale = gdk_surface_get_scale_factor(surface);
    result = Insets{double(values[2]) / scale, double(values[0]) / scale, double(values[3]) / scale,
                    double(values[1]) / scale};
  }
  if (data) XFree(data);
  return result;
}

// Asks the window manager to set _NET_FRAME_EXTENTS on a window it has not managed yet, so the
// decorations can be known before the window first shows. A window manager without the request
// ignores it; the property then arrives when the window is managed.
void requestX11FrameExtents(GdkSurface* surface) {
  Display* display = GDK_SURFACE_XDISPLAY(surface);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_SURFACE_XID(surface);
  event.xclient.message_type =
      gdk_x11_get_xatom_by_name_for_display(gdk_surface_get_display(surface), "_NET_REQUEST_FRAME_EXTENTS");
  event.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// The GtkWindow for a window model. What the windowing system grants: the size always; the
// position only on X11, where we move the X window once it is mapped. A Wayland compositor
// places windows itself and refuses client positioning, so there the model's origin is a wish
// and no X11 call is made: each one is behind a check of the surface's backend.
//
// The model's frame is the content area. An X11 window manager draws its decorations around it
// and reports their widths in _NET_FRAME_EXTENTS, which the peer hands to the model so a fitted
// window, decorations included, fits its area. Where GTK draws the title bar itself (Wayland
// without server-side decorations, or GTK_CSD=1) it lies inside the default size and the shadow
// around it is not part of the visible window, so the model's decorations stay zero. Main thread.
class GtkWindowPeer : public WindowPeer {
 public:
  GtkWindowPeer(Window& model, GtkApplication* app) : model_(model) {
    GtkWidget* widget = app ? gtk_application_window_new(app) : gtk_window_new();
    // GTK's toplevel list owns the new window; our reference keeps the object until we are done.
    window_.reset(GTK_WINDOW(g_object_ref(widget)));
    if (app) gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), TRUE);
    gtk_window_set_hide_on_close(window_.get(), FALSE);

    auto weakModel = model.weak_from_this();
    closeRequest_ = SignalConnection::connect(window_.get(), "close-request", G_CALLBACK(onCloseRequest), weakModel);
    widthChanged_ = SignalConnection::connect(window_.get(), "notify::default-width", G_CALLBACK(onSizeChanged),
                                              weakModel);
    heightChanged_ = SignalConnection::connect(window_.get(), "notify::default-height", G_CALLBACK(onSizeChanged),
                                               weakModel);
    activeChanged_ = SignalConnection::connect(window_.get(), "notify::is-active", G_CALLBACK(onActiveChanged),
                                               weakModel);
    mapped_ = SignalConnection::connect(window_.get(), "map", G_CALLBACK(onMap), weakModel, G_CONNECT_AFTER);
    realized_ = SignalConnection::connect(window_.get(), "realize", G_CALLBACK(onRealize), weakModel, G_CONNECT_AFTER);

    frameChanged();
    appearanceChanged();
    contentViewChanged();
  }

  ~GtkWindowPeer() override {
    closeRequest_.disconnect();
    widthChanged_.disconnect();
    heightChanged_.disconnect();
    activeChanged_.disconnect();
    mapped_.disconnect();
    realized_.disconnect();
    x11Events_.disconnect();
    if (!destroyed_) gtk_window_destroy(window_.get());
  }

  GtkWindow* window() const { return window_.get(); }

  void frameChanged() override {
    const Rect& frame = model_.frame();
    if (destroyed_) return;
    if (frame.width > 0 && frame.height > 0) {
      applying_ = true;
      gtk_window_set_default_size(window_.get(), pixelSize(frame.width), pixelSize(frame.height));
      applying_ = false;
    }
    moveToModelOrigin();
  }

  void contentViewChanged() override {
    if (destroyed_) return;
    const auto& view = model_.contentView();
    if (!view) {
      gtk_window_set_child(window_.get(), nullptr);
      return;
    }
    GtkWidget* widget = widgetForView(*view);
    setFollowsAllocation(*view, true);
    if (GtkWidget* parent = gtk_widget_get_parent(widget); parent && parent != GTK_WIDGET(window_.get())) {
      gtk_widget_unparent(widget);
    }
    gtk_window_set_child(window_.get(), widget);
  }

  void appearanceChanged() override {
    if (destroyed_) return;
    gtk_window_set_title(window_.get(), model_.title().c_str());
    const Size& min = model_.minSize();
    gtk_widget_set_size_request(GTK_WIDGET(window_.get()), min.width > 0 ? pixelSize(min.width) : -1,
                                min.height > 0 ? pixelSize(min.height) : -1);
    const auto& background = model_.backgroundColor();
    style_.apply(GTK_WIDGET(window_.get()), background ? "background-color: " + cssColor(*background) + ";" : "");
  }

  void orderFront(bool) override {
    if (destroyed_) return;
    // Presented on the next main-loop turn, before anything is drawn: frame and content changes
    // made right after showing (the launch fits a new window to its screen) then reach the window
    // before it is mapped, so it is realised and painted once, at its final size.
    const unsigned generation = ++presentGeneration_;
    std::weak_ptr<Window> weakModel = model_.weak_from_this();
    DispatchQueue::main()->async([weakModel, generation] {
      auto model = weakModel.lock();
      auto* peer = model ? dynamic_cast<GtkWindowPeer*>(model->peer()) : nullptr;
      if (peer) peer->presentNow(generation);
    });
  }

  void orderOut() override {
    ++presentGeneration_;
    if (destroyed_) return;
    gtk_widget_set_visible(GTK_WIDGET(window_.get()), FALSE);
  }

  void sheetParentChanged() override {
    if (destroyed_) return;
    auto parent = model_.sheetParent();
    GtkWindow* parentWindow = parent ? gtkWindowFor(*parent) : nullptr;
    gtk_window_set_transient_for(window_.get(), parentWindow);
    gtk_window_set_modal(window_.get(), parentWindow != nullptr);
  }

  void released() override {
    if (destroyed_) return;
    destroyed_ = true;
    gtk_window_destroy(window_.get());
  }

 private:
  void presentNow(unsigned generation) {
    // A later orderFront or orderOut superseded this one.
    if (destroyed_ || generation != presentGeneration_ || !model_.isVisible()) return;
    // Presenting maps the window and asks the window manager to raise and focus it.
    gtk_window_present(window_.get());
  }

  void moveToModelOrigin() {
    GtkWidget* widget = GTK_WIDGET(window_.get());
    if (!gtk_widget_get_mapped(widget)) return;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
    // The window manager places the outer corner of its frame where we ask (north-west
    // gravity), so the request is the decorated frame's origin.
    const Rect outline = model_.decoratedFrame();
    XMoveWindow(GDK_SURFACE_XDISPLAY(surface), GDK_SURFACE_XID(surface), pixels(outline.x), pixels(outline.y));
  }

  // Once the GtkWindow has its X window: listen for the window manager's decorations and ask it
  // for them before the window shows.
  void watchX11Decorations() {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return;
    x11Events_ = SignalConnection::connect(gdk_surface_get_display(surface), "xevent", G_CALLBACK(onX11Event),
                                           model_.weak_from_this());
    if (auto extents = x11FrameExtents(surface)) {
      model_.decorationsChanged(*extents);
    } else {
      requestX11FrameExtents(surface);
    }
  }

  void x11PropertyChanged(const XPropertyEvent& event) {
    if (destroyed_) return;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_.get()));
    if (!surface || !GDK_IS_X11_SURFACE(surface) || event.window != GDK_SURFACE_XID(surface)) return;
    if (event.atom != gdk_x11_get_xatom_by_name_for_display(gdk_surface_get_display(surface), "_NET_FRAME_EXTENTS")) {
      return;
    }
    // A removed property (the window manager left) means no decorations.
    model_.decorationsChanged(x11FrameExtents(surface).value_or(Insets{}));
  }

  static gboolean onCloseRequest(GtkWindow*, gpointer data) {
    // The model decides: it hides the window, and destroys it only when released-when-closed.
    if (auto model = SignalConnection::lock<Window>(data)) model->close();
    return TRUE;
  }

  static void onSizeChanged(GtkWindow* window, GParamSpec*, gpointer data) {
    auto model = SignalConnection::lock<Window>(data);
    if (!model) return;
    auto* peer = dynamic_cast<GtkWindowPeer*>(model->peer());
    if (!peer || peer->applying_) return;
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window, &width, &height);
    if (width <= 0 || height <= 0) return;
    const Rect& frame = model->frame();
    model->frameChangedByUser({frame.x, frame.y, double(width), double(height)});
  }

  static void onActiveChanged(GtkWindow* window, GParamSpec*, gpointer data) {
    auto model = SignalConnection::lock<Window>(data);
    if (model && gtk_window_is_active(window) && !model->isKeyWindow() && model->isVisible()) {
      model->becomeKeyWindow();
    }
  }

  static void onRealize(GtkWidget*, gpointer data) {
    auto model = SignalConnection::lock<Window>(data);
    if (!model) return;
    if (auto* peer = dynamic_cast<GtkWindowPeer*>(model->peer())) peer->watchX11Decorations();
  }

  // GDK hands every X event of the display to each listener; ours only reads, so GDK goes on.
  static gboolean onX11Event(GdkX11Display*, gpointer xevent, gpointer data) {
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type != PropertyNotify) return GDK_EVENT_PROPAGATE;
    auto model = SignalConnection::lock<Window>(data);
    if (!model) return GDK_EVENT_PROPAGATE;
    if (auto* peer = dynamic_cast<GtkWindowPeer*>(model->peer())) peer->x11PropertyChanged(event->xproperty);
    return GDK_EVENT_PROPAGATE;
  }

  static void onMap(GtkWidget*, gpointer data) {
    auto model = SignalConnection::lock<Window>(data);
    if (!model) return;
    if (auto* peer = dynamic_cast<GtkWindowPeer*>(model->peer())) peer->moveToModelOrigin();
  }

  Window& model_;  // owns this peer
  GObjectPtr<GtkWindow> window_;
  WidgetStyle style_;
  SignalConnection closeRequest_, widthChanged_, heightChanged_, activeChanged_, mapped_, realized_;
  SignalConnection x11Events_;  // on the GdkX11Display, while the window has an X11 surface
  bool applying_ = false;   // our own default-size change, not the user's
  unsigned presentGeneration_ = 0;  // the latest orderFront or orderOut
  bool destroyed_ = false;  // released: the GtkWindow is gone from the screen for good
};

}  // namespace

std::unique_ptr<WindowPeer> makeWindowPeer(Window& window, GtkApplication* app) {
  return std::make_unique<GtkWindowPeer>(window, app);
}

GtkWindow* gtkWindowFor(const Window& window) {
  auto* peer = dynamic_cast<GtkWindowPeer*>(window.peer());
  return peer ? peer->window() : nullptr;
}

}  // namespace platform::gtk
