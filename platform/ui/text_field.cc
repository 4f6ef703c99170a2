/*
 * Every setter goes through update, which stores a value only when it differs and then tells the
 * peer the appearance changed; setting the current value notifies nobody.
 */
#include "platform/ui/text_field.h"

#include <algorithm>

namespace platform {

std::shared_ptr<TextField> TextField::create(Rect frame) { return std::make_shared<TextField>(frame); }

void TextField::setStringValue(std::string value) { update(stringValue_, std::move(value)); }
void TextField::setFont(Font font) { update(font_, font); }
void TextField::setTextColor(Color color) { update(textColor_, color); }
void TextField::setDrawsBackground(bool flag) { update(drawsBackground_, flag); }
void TextField::setAlignment(TextAlignment alignment) { update(alignment_, alignment); }
void TextField::setEditable(bool flag) { update(editable_, flag); }
void TextField::setSelectable(bool flag) { update(selectable_, flag); }
void TextField::setBordered(bool flag) { update(bordered_, flag); }
void TextField::setBezeled(bool flag) { update(bezeled_, flag); }
// A negative count is clamped to 0, which means no line limit, so -3 stores 0.
void TextField::setMaximumNumberOfLines(int lines) { update(maximumNumberOfLines_, std::max(0, lines)); }

}  // namespace platform
