#pragma once

namespace platform {

// A colour as red, green, blue and alpha components from 0 to 1. Plain value; any thread.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  static Color calibrated(double red, double green, double blue, double alpha = 1.0) {
    return {red, green, blue, alpha};
  }

  bool operator==(const Color&) const = default;
};

}  // namespace platform
