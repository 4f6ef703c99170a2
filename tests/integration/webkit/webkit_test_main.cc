// Tests that open real web views: a display (Xvfb under ctest) and throwaway XDG folders, so web
// storage never lands in the real home.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char* made = g_dir_make_tmp("tn-webkit-test-XXXXXX", nullptr);
  if (!made) return 1;
  const std::filesystem::path home(made);
  g_free(made);
  // Set before anything asks GLib for these folders: it reads them once.
  g_setenv("XDG_DATA_HOME", (home / "data").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);
  g_setenv("XDG_CONFIG_HOME", (home / "config").c_str(), TRUE);
  for (const char* sub : {"data", "cache", "config"}) std::filesystem::create_directories(home / sub);
  // Listing the tests (CTest discovery at build time) needs no display.
  if (!::testing::GTEST_FLAG(list_tests) && !gtk_init_check()) {
    fprintf(stderr, "No display: run under Xvfb\n");
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return status;
}
