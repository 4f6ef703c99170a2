#pragma once

#include <string>

#include "platform/base/glib_ptr.h"
#include "platform/ui/color.h"

typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// CSS text is read by GTK's parser, which knows only '.' as the decimal point, while the program
// runs in the user's locale (GTK sets it at start). Every number that goes into a style sheet is
// therefore written here, the same in every locale. Pure functions; any thread.

// value in fixed notation with the given number of fraction digits ("5.1"); a value that is not
// finite reads as 0, so a sheet never carries "nan" or "inf".
std::string cssNumber(double value, int fractionDigits);

// The CSS colour text for a model colour, exact to a tenth of a percent: "rgba(5.1%, 0.0%, 100.0%, 0.500)".
// Components outside 0...1 are clamped.
std::string cssColor(const Color& color);

// A length in pixels to a tenth: "18.0px". Negative lengths are not CSS lengths; they read as 0.
std::string cssPixels(double pixels);

// A style sheet of a single widget's own, replaced as a whole on each update. The widget gets a CSS
// class of this style's own, and the rule for that class lives in a provider on the widget's
// display. Main thread.
class WidgetStyle {
 public:
  WidgetStyle();
  WidgetStyle(const WidgetStyle&) = delete;
  WidgetStyle& operator=(const WidgetStyle&) = delete;
  ~WidgetStyle();

  // declarations: the body of a rule for the widget itself, e.g. "background-color: red;".
  void apply(GtkWidget* widget, const std::string& declarations);

  // The provider that holds the rule (null before the first apply); tests watch its parse errors.
  GtkCssProvider* provider() const { return provider_.get(); }
  // The class name this style gives its widget.
  const std::string& className() const { return className_; }

 private:
  void detach();

  const std::string className_;
  GtkWidget* widget_ = nullptr;  // not owned; the owner of this style owns the widget
  GObjectPtr<GtkCssProvider> provider_;
  std::string current_;
};

}  // namespace platform::gtk
