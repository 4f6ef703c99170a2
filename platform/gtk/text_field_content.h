#pragma once

#include <gtk/gtk.h>

#include "platform/base/glib_ptr.h"
#include "platform/gtk/css.h"
#include "platform/ui/text_field.h"

namespace platform::gtk {

// The label that shows a text field's text inside the field's view widget: wrapping at words,
// aligned, coloured and sized as the model says. Editing is not offered; the host's fields only
// display text. Owned by the field's view peer. Main thread.
class TextFieldContent {
 public:
  explicit TextFieldContent(TextField& model);
  ~TextFieldContent();
  TextFieldContent(const TextFieldContent&) = delete;
  TextFieldContent& operator=(const TextFieldContent&) = delete;

  GtkWidget* label() const { return label_.get(); }
  const TextField& model() const { return model_; }
  const WidgetStyle& style() const { return style_; }
  void update();

 private:
  TextField& model_;  // owns the peer that owns this
  GObjectPtr<GtkWidget> label_;
  WidgetStyle style_;
};

}  // namespace platform::gtk
