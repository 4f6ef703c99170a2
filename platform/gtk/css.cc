#include "platform/gtk/css.h"

#include <cstdio>

namespace platform::gtk {

std::string cssColor(const Color& color) {
  char text[96];
  std::snprintf(text, sizeof text, "rgba(%.1f%%, %.1f%%, %.1f%%, %.3f)", color.red * 100, color.green * 100,
                color.blue * 100, color.alpha);
  return text;
}

WidgetStyle::~WidgetStyle() {
  if (widget_ && provider_) {
    gtk_style_context_remove_provider(gtk_widget_get_style_context(widget_), GTK_STYLE_PROVIDER(provider_.get()));
  }
}

void WidgetStyle::apply(GtkWidget* widget, const std::string& declarations) {
  if (widget == widget_ && declarations == current_) return;
  if (!provider_) provider_.reset(gtk_css_provider_new());
  if (widget_ != widget) {
    if (widget_) {
      gtk_style_context_remove_provider(gtk_widget_get_style_context(widget_), GTK_STYLE_PROVIDER(provider_.get()));
    }
    widget_ = widget;
    // A provider on the widget's own context styles that widget only, so "*" means the widget.
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget_), GTK_STYLE_PROVIDER(provider_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  current_ = declarations;
  const std::string sheet = "* { " + declarations + " }";
  gtk_css_provider_load_from_data(provider_.get(), sheet.c_str(), static_cast<gssize>(sheet.size()));
}

}  // namespace platform::gtk
