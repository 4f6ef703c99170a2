/*
 * Keeps a word-wrapping, top-aligned GtkLabel in step with a TextField model. The constructor sets
 * the fixed properties once. Each update then copies the text, alignment, selectability, line
 * limit and a CSS rule built from colour and font.
 */
#include "platform/gtk/text_field_content.h"

namespace platform::gtk {

TextFieldContent::TextFieldContent(TextField& model) : model_(model) {
  label_.reset(GTK_WIDGET(g_object_ref_sink(gtk_label_new(nullptr))));
  gtk_label_set_wrap(GTK_LABEL(label_.get()), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label_.get()), PANGO_WRAP_WORD);
  // The text starts at the top of the field, as a text field draws it.
  gtk_label_set_yalign(GTK_LABEL(label_.get()), 0.0f);
  update();
}

TextFieldContent::~TextFieldContent() = default;

void TextFieldContent::update() {
  GtkLabel* label = GTK_LABEL(label_.get());
  // The text is set only when it differs from what the label already shows.
  if (model_.stringValue() != gtk_label_get_text(label)) gtk_label_set_text(label, model_.stringValue().c_str());

  GtkJustification justification = GTK_JUSTIFY_LEFT;
  float xalign = 0.0f;
  // Natural alignment is drawn as Left.
  switch (model_.alignment()) {
    case TextAlignment::Center:
      justification = GTK_JUSTIFY_CENTER;
      xalign = 0.5f;
      break;
    case TextAlignment::Right:
      justification = GTK_JUSTIFY_RIGHT;
      xalign = 1.0f;
      break;
    case TextAlignment::Natural:
    case TextAlignment::Left:
      break;
  }
  gtk_label_set_justify(label, justification);
  gtk_label_set_xalign(label, xalign);
  gtk_label_set_selectable(label, model_.isSelectable());
  // A limit of 0 or less becomes -1, which means no limit and no ellipsis. A limit of 2 shows at
  // most two lines, ending in an ellipsis.
  gtk_label_set_lines(label, model_.maximumNumberOfLines() > 0 ? model_.maximumNumberOfLines() : -1);
  gtk_label_set_ellipsize(label, model_.maximumNumberOfLines() > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);

  // One rule carries colour, font size in pixels from the point size, and weight; each update
  // replaces it.
  style_.apply(label_.get(), "color: " + cssColor(model_.textColor()) + "; font-size: " + cssPixels(model_.font().pointSize) +
                                 "; font-weight: " + (model_.font().bold ? "bold" : "normal") + ";");
}

}  // namespace platform::gtk
