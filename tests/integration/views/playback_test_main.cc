// Playback tests need a display for GTK's media stream (Xvfb under ctest).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest discovery at build time) needs no display.
  if (!::testing::GTEST_FLAG(list_tests) && !gtk_init_check()) {
    std::fprintf(stderr, "No display: run under Xvfb\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
