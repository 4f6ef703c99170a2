#pragma once

#include <memory>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/font.h"
#include "platform/ui/view.h"

namespace platform {

enum class TextAlignment { Natural, Left, Center, Right };

// A view that shows a piece of text: used for the native screens the host draws itself. Holds
// the text and how it is drawn; editing belongs to the peer. Main thread.
//
//   auto field = platform::TextField::create({40, 290, 1200, 140});
//   field->setStringValue("TN-BUILD\n\nmessage");
//   field->setFont(platform::Font::boldSystemFont(18));
class TextField : public View {
 public:
  static std::shared_ptr<TextField> create(Rect frame = {});
  explicit TextField(Rect frame = {}) : View(frame) {}

  std::string className() const override { return "TextField"; }

  const std::string& stringValue() const { return stringValue_; }
  void setStringValue(std::string value);

  const Font& font() const { return font_; }
  void setFont(Font font);

  const Color& textColor() const { return textColor_; }
  void setTextColor(Color color);

  // Whether the background colour is drawn at all.
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool flag);

  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment);

  bool isEditable() const { return editable_; }
  void setEditable(bool flag);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool flag);
  bool isBordered() const { return bordered_; }
  void setBordered(bool flag);
  bool isBezeled() const { return bezeled_; }
  void setBezeled(bool flag);

  // Lines wrap at word boundaries; 0 means no limit on the number of lines.
  int maximumNumberOfLines() const { return maximumNumberOfLines_; }
  void setMaximumNumberOfLines(int lines);

 private:
  template <class T>
  void update(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    notifyAppearanceChanged();
  }

  std::string stringValue_;
  Font font_;
  Color textColor_ = Color::calibrated(0, 0, 0, 1);
  bool drawsBackground_ = false;
  TextAlignment alignment_ = TextAlignment::Natural;
  bool editable_ = true;
  bool selectable_ = true;
  bool bordered_ = false;
  bool bezeled_ = true;
  int maximumNumberOfLines_ = 0;
};

}  // namespace platform
