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

std::string describe(const Rect& rect) {
  return "{{" + number(rect.x) + ", " + number(rect.y) + "}, {" + number(rect.width) + ", " +
         number(rect.height) + "}}";
}

std::string describe(const Size& size) {
  return "{" + number(size.width) + ", " + number(size.height) + "}";
}

}  // namespace platform
