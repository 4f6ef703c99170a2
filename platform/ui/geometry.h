#pragma once

#include <string>

namespace platform {

// Plain geometry values in logical pixels. Coordinates have their origin at the top left, with y
// growing downwards. Any thread.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool operator==(const Rect&) const = default;
};

// True when the rectangle has no area: its width or its height is zero or negative.
bool isEmpty(const Rect& rect);

// The area two rectangles share; an empty rectangle when they do not overlap.
Rect intersection(const Rect& a, const Rect& b);

bool contains(const Rect& rect, Point point);

// The rectangle as the log prints it: "{{x, y}, {width, height}}". Each number takes its
// shortest exact form, so integral values have no decimals ("{{0, 0}, {1280, 720}}").
std::string describe(const Rect& rect);
std::string describe(const Size& size);

}  // namespace platform
