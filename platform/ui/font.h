#pragma once

namespace platform {

// The system font at a size in logical pixels, regular or bold. Plain value; any thread.
struct Font {
  double pointSize = 13;
  bool bold = false;

  static Font systemFont(double size) { return {size, false}; }
  static Font boldSystemFont(double size) { return {size, true}; }

  bool operator==(const Font&) const = default;
};

}  // namespace platform
