/*
 * Tests the Rect helpers. describe prints origin and size with the shortest text for each number,
 * and isEmpty is true for any rect without a positive width and height. intersection returns the
 * overlap of two rects.
 */
#include "platform/ui/geometry.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

TEST(GeometryTest, DescribePrintsShortestNumbers) {
  // Negative zero prints as 0, and 1e7 prints in full rather than in exponent form.
  const struct {
    Rect rect;
    const char* text;
  } cases[] = {
      {{0, 0, 1280, 720}, "{{0, 0}, {1280, 720}}"},
      {{0, 25.5, 1920, 1054.25}, "{{0, 25.5}, {1920, 1054.25}}"},
      {{-0.0, -10, 0, 0}, "{{0, -10}, {0, 0}}"},
      {{1e7, 0, 0.125, 1}, "{{10000000, 0}, {0.125, 1}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.rect), c.text);
}

TEST(GeometryTest, EmptyMeansNoArea) {
  EXPECT_TRUE(isEmpty({}));
  // A zero or negative side counts as empty, and so does a NaN width; the origin plays no part.
  EXPECT_TRUE(isEmpty({10, 10, 100, 0}));
  EXPECT_TRUE(isEmpty({10, 10, -1, 100}));
  EXPECT_TRUE(isEmpty({0, 0, std::numeric_limits<double>::quiet_NaN(), 10}));
  EXPECT_FALSE(isEmpty({-5, -5, 1, 1}));
}

TEST(GeometryTest, IntersectionOfDisjointRectsIsEmpty) {
  // The overlap of (0,0,100,100) and (50,60,100,100) runs from x 50 to 100 and from y 60 to 100,
  // giving width 50 and height 40. Rects that only touch at x = 100 have an empty overlap.
  EXPECT_EQ(intersection({0, 0, 100, 100}, {50, 60, 100, 100}), (Rect{50, 60, 50, 40}));
  EXPECT_TRUE(isEmpty(intersection({0, 0, 100, 100}, {100, 0, 10, 10})));
}

}  // namespace
}  // namespace platform
