#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "platform/base/glib_ptr.h"
#include "platform/ui/color.h"

namespace platform::gtk {

// The CSS colour text for a model colour, exact to a tenth of a percent.
std::string cssColor(const Color& color);

// A style sheet of a single widget's own, replaced as a whole on each update. Main thread.
class WidgetStyle {
 public:
  WidgetStyle() = default;
  WidgetStyle(const WidgetStyle&) = delete;
  WidgetStyle& operator=(const WidgetStyle&) = delete;
  ~WidgetStyle();

  // declarations: the body of a rule for the widget itself, e.g. "background-color: red;".
  void apply(GtkWidget* widget, const std::string& declarations);

 private:
  GtkWidget* widget_ = nullptr;  // not owned; the owner of this style owns the widget
  GObjectPtr<GtkCssProvider> provider_;
  std::string current_;
};

}  // namespace platform::gtk
