#include "platform/ui/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform {
namespace {

std::string number(double value) {
  if (value == 0) value = 0;  // prints -0 as 0
  char buffer[400];  // fixed notation of the largest double fits
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "nan";
  return std::string(buffer, end);
}

}  // namespace

bool isEmpty(const Rect& rect) {
  // A NaN side counts as empty too: the comparison below is false for it.
  return !(rect.width > 0) || !(rect.height > 0);
}

Rect intersection(const Rect& a, const Rect& b) {
  const double x = std::max(a.x, b.x);
  const double y = std::max(a.y, b.y);
  const double right = std::min(a.maxX(), b.maxX());
  const double bottom = std::min(a.maxY(), b.maxY());
  if (right <= x || bottom <= y) return {};
  return {x, y, right - x, bottom - y};
}

bool contains(const Rect& rect, Point point) {
  return point.x >= rect.x && point.x < rect.maxX() && point.y >= rect.y && point.y < rect.maxY();
}

// Appended piece by piece: GCC 12 at -O3 takes `"literal" + std::string` for an overlapping copy
// and fails the release build with -Werror=restrict.
std::string describe(const Rect& rect) {
  std::string text = "{{";
  text.append(number(rect.x)).append(", ").append(number(rect.y)).append("}, {");
  text.append(number(rect.width)).append(", ").append(number(rect.height)).append("}}");
  return text;
}

std::string describe(const Size& size) {
  std::string text = "{";
  text.append(number(size.width)).append(", ").append(number(size.height)).append("}");
  return text;
}

}  // namespace platform
