/*
 * Checks that the CSS text helpers write numbers with a decimal point even after the C locale has
 * switched to one with a decimal comma. The fixture switches to de_DE.UTF-8 and confirms with
 * snprintf that the locale really uses a comma. It restores the previous locale after each test.
 */
#include "platform/gtk/css.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <string>

namespace platform::gtk {
namespace {

// Runs the test body in a comma-decimal locale, as GTK leaves the program for a German user.
class CommaDecimalLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* current = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns may be overwritten by the next setlocale call, so it is copied
    // before switching.
    saved_ = current ? current : "C";
    // A missing locale fails the test rather than letting it pass without a comma locale in force.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is not installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5") << "the locale does not use a decimal comma";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(CommaDecimalLocale, ColoursAreWrittenAsInTheCLocale) {
  // Components are written as percentages with one decimal and alpha with three, so 0.051 gives
  // 5.1%. Out-of-range components are held to 0 to 100%, NaN becomes 0.0%, and an infinite alpha
  // is expected as 0.000.
  const struct {
    Color color;
    const char* css;
  } cases[] = {
      {Color::calibrated(0.051, 0.051, 0.071, 1.0), "rgba(5.1%, 5.1%, 7.1%, 1.000)"},
      {Color::calibrated(0.831, 0.659, 0.263, 0.5), "rgba(83.1%, 65.9%, 26.3%, 0.500)"},
      {Color::calibrated(0, 1, 0.0004, 0.25), "rgba(0.0%, 100.0%, 0.0%, 0.250)"},
      // Out of range and not a number: still a colour GTK can read.
      {Color::calibrated(-0.2, 1.5, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity()),
       "rgba(0.0%, 100.0%, 0.0%, 0.000)"},
  };
  for (const auto& c : cases) EXPECT_EQ(cssColor(c.color), c.css);
}

TEST_F(CommaDecimalLocale, LengthsAreWrittenAsInTheCLocale) {
  // One decimal is kept: 13.25 gives 13.2 and 0.05 gives 0.1. Negative and NaN lengths are both
  // written as 0.0px.
  const struct {
    double pixels;
    const char* css;
  } cases[] = {
      {18, "18.0px"},
      {13.25, "13.2px"},
      {0.05, "0.1px"},
      {1e6, "1000000.0px"},
      {-3, "0.0px"},
      {std::numeric_limits<double>::quiet_NaN(), "0.0px"},
  };
  for (const auto& c : cases) EXPECT_EQ(cssPixels(c.pixels), c.css) << c.pixels;
  // The second argument is the number of decimals; with 0, -1.25 is written as -1.
  EXPECT_EQ(cssNumber(0.5, 3), "0.500");
  EXPECT_EQ(cssNumber(-1.25, 0), "-1");
}

}  // namespace
}  // namespace platform::gtk
