#pragma once

#include <cmath>

namespace platform::gtk {

// The model's logical-pixel value as the whole pixel GTK and the windowing system take. One rule
// for positions and sizes alike: the nearest integer, halves away from zero, so a value and its
// negation round to mirrored pixels (a window left of the main screen has a negative x, and
// -0.5 must not land on another pixel than 0.5 does); NaN is 0; anything beyond ±kMaxPixels,
// infinities included, is held at that bound. The bound is far beyond any desktop and leaves
// room for the sums GTK and X11 form from it (origin plus size, size plus decorations) within an
// int. A size cannot be negative: callers that pass a size clamp the result at 0 themselves.
// Any thread.
inline constexpr int kMaxPixels = 1 << 24;
static_assert(2LL * kMaxPixels <= 0x7fffffff, "a sum of two bounded values stays an int");

inline int pixels(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  if (rounded >= kMaxPixels) return kMaxPixels;
  if (rounded <= -kMaxPixels) return -kMaxPixels;
  return static_cast<int>(rounded);
}

// A size in whole pixels: pixels(value), never below 0.
inline int pixelSize(double value) {
  const int result = pixels(value);
  return result > 0 ? result : 0;
}

}  // namespace platform::gtk
