/*
 * Turns numbers, colours and pixel sizes into CSS text, and lets each WidgetStyle style one widget
 * alone: it gives that widget a class name of its own and registers a provider holding one rule
 * for that class on the widget's display. apply attaches or re-targets the style and reloads its
 * rule, and detach (also run by the destructor) takes the class and provider away again.
 */
#include "platform/gtk/css.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform::gtk {

namespace {

// Main thread, as every WidgetStyle.
unsigned long gNextStyle = 0;

// Keeps colour components within 0..1, with NaN or infinity read as 0.
double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

}  // namespace

std::string cssNumber(double value, int fractionDigits) {
  if (!std::isfinite(value)) value = 0;
  // Large enough for any double in fixed notation with the few digits CSS needs.
  char text[400];
  // Fixed notation, with the digits clamped to 0..17; for example, 12.345 with 1 digit gives
  // "12.3".
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                    std::clamp(fractionDigits, 0, 17));
  if (result.ec != std::errc()) return "0";
  return std::string(text, result.ptr);
}

std::string cssColor(const Color& color) {
  // For example, red 0.5 becomes "50.0%" and alpha 1 becomes "1.000".
  return "rgba(" + cssNumber(unit(color.red) * 100, 1) + "%, " + cssNumber(unit(color.green) * 100, 1) + "%, " +
         cssNumber(unit(color.blue) * 100, 1) + "%, " + cssNumber(unit(color.alpha), 3) + ")";
}

std::string cssPixels(double pixels) {
  // Negative or non-finite sizes become "0.0px".
  return cssNumber(std::isfinite(pixels) ? std::max(pixels, 0.0) : 0.0, 1) + "px";
}

WidgetStyle::WidgetStyle() : className_("tn-style-" + std::to_string(++gNextStyle)) {}

WidgetStyle::~WidgetStyle() { detach(); }

void WidgetStyle::detach() {
  if (!widget_) return;
  gtk_widget_remove_css_class(widget_, className_.c_str());
  if (provider_) {
    gtk_style_context_remove_provider_for_display(gtk_widget_get_display(widget_),
                                                  GTK_STYLE_PROVIDER(provider_.get()));
  }
  widget_ = nullptr;
}

void WidgetStyle::apply(GtkWidget* widget, const std::string& declarations) {
  // The same widget with the same text skips reloading the provider.
  if (widget == widget_ && declarations == current_) return;
  if (!provider_) provider_.reset(gtk_css_provider_new());
  if (widget_ != widget) {
    detach();
    widget_ = widget;
    if (!widget_) return;
    gtk_widget_add_css_class(widget_, className_.c_str());
    gtk_style_context_add_provider_for_display(gtk_widget_get_display(widget_), GTK_STYLE_PROVIDER(provider_.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  current_ = declarations;
  // The class selector scopes the rule to this widget only.
  const std::string sheet = "." + className_ + " { " + declarations + " }";
  gtk_css_provider_load_from_data(provider_.get(), sheet.c_str(), static_cast<gssize>(sheet.size()));
}

}  // namespace platform::gtk
