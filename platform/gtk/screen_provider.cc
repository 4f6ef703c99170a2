/*
 * Builds the screen list afresh on each call from the default display's monitors. The primary
 * monitor is known, and moved first, only on X11.
 */
#include "platform/gtk/screen_provider.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include "platform/base/glib_ptr.h"

namespace platform::gtk {
namespace {

Rect toRect(const GdkRectangle& r) { return {double(r.x), double(r.y), double(r.width), double(r.height)}; }

class GdkScreenProvider : public ScreenProvider {
 public:
  std::vector<Screen> screens() override {
    std::vector<Screen> result;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return result;
    // Off X11, primary stays null, so the result follows the display's monitor order.
    GdkMonitor* primary = GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_primary_monitor(display) : nullptr;
    GListModel* monitors = gdk_display_get_monitors(display);
    const guint count = g_list_model_get_n_items(monitors);
    for (guint i = 0; i < count; ++i) {
      // g_list_model_get_item returns a new reference, which GObjectPtr adopts and releases at the
      // end of each iteration.
      GObjectPtr<GdkMonitor> monitor(GDK_MONITOR(g_list_model_get_item(monitors, i)));
      if (!monitor) continue;
      GdkRectangle geometry{};
      gdk_monitor_get_geometry(monitor.get(), &geometry);
      GdkRectangle workarea = geometry;
      // Where no work area can be asked for, the visible frame stays equal to the full geometry.
      if (GDK_IS_X11_MONITOR(monitor.get())) gdk_x11_monitor_get_workarea(monitor.get(), &workarea);
      Screen screen{toRect(geometry), toRect(workarea)};
      // Inserting at the front puts the primary monitor first while the others keep their list
      // order.
      if (monitor.get() == primary) {
        result.insert(result.begin(), screen);
      } else {
        result.push_back(screen);
      }
    }
    return result;
  }
};

}  // namespace

std::shared_ptr<ScreenProvider> makeScreenProvider() { return std::make_shared<GdkScreenProvider>(); }

}  // namespace platform::gtk
