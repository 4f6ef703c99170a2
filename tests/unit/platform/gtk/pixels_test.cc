/*
 * Checks the conversion from double to whole pixels. pixels rounds halves away from zero, maps NaN
 * to 0 and holds results to plus or minus kMaxPixels. pixelSize uses the same rounding but never
 * goes below 0. Each row states both results, so the two functions are checked on the same inputs.
 */
#include "platform/gtk/pixels.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using platform::gtk::kMaxPixels;
using platform::gtk::pixels;
using platform::gtk::pixelSize;

struct Case {
  const char* what;
  double value;
  int pixels;
  int size;
};

TEST(PixelsTest, OneRuleForPositionsAndSizes) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  // For example, -10.6 gives -11 as a position and 0 as a size. Anything past kMaxPixels, infinity
  // and the largest double included, stays at kMaxPixels.
  const Case cases[] = {
      {"zero", 0.0, 0, 0},
      {"negative zero", -0.0, 0, 0},
      {"whole", 1280.0, 1280, 1280},
      {"below a half", 10.49, 10, 10},
      {"a half rounds away from zero", 0.5, 1, 1},
      {"another half", 2.5, 3, 3},
      {"a negative half mirrors the positive one", -0.5, -1, 0},
      {"a negative position left of the main screen", -1920.0, -1920, 0},
      {"a negative fraction", -10.6, -11, 0},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 0, 0},
      {"infinity", inf, kMaxPixels, kMaxPixels},
      {"negative infinity", -inf, -kMaxPixels, 0},
      {"beyond int", 1e300, kMaxPixels, kMaxPixels},
      {"below int", -1e300, -kMaxPixels, 0},
      {"just past the bound", double(kMaxPixels) + 1, kMaxPixels, kMaxPixels},
      {"the largest double", std::numeric_limits<double>::max(), kMaxPixels, kMaxPixels},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pixels(c.value), c.pixels) << c.what;
    EXPECT_EQ(pixelSize(c.value), c.size) << c.what;
  }
}

}  // namespace
