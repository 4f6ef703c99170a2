// The rendering choice against the real display of the test run (Xvfb: a GL context there is
// Mesa's software rasteriser, whatever GPU the machine has).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/gtk/gl_probe.h"
#include "platform/ui/rendering.h"
#include "tests/support/main_loop.h"

namespace platform::gtk {
namespace {

using tn::testing::runMainUntil;

TEST(RenderingChoiceTest, AGLContextOnTheDisplayIsTheSoftwareRasteriser) {
  const GLProbe probe = probeGLContext(gdk_display_get_default());
  EXPECT_EQ(probe.kind, GLProbe::Kind::Software) << probe.renderer;
  EXPECT_FALSE(probe.renderer.empty());
}

TEST(RenderingChoiceTest, TheProbeFindsNoHardware) {
  EXPECT_NE(probeGL(gdk_display_get_default()).kind, GLProbe::Kind::Hardware);
  EXPECT_EQ(probeGLContext(nullptr), GLProbe{});
}

// The choice stays on the display for every window after it, so this comes last.
TEST(RenderingChoiceTest, WindowsDrawWithCairoAfterTheChoice) {
  applyRenderingChoice(gdk_display_get_default());
  // The display was opened with GL before the choice, as it is wherever a GPU device is found.
  EXPECT_EQ(currentRendering(), (RenderingSettings{"cairo", false, true}));

  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(runMainUntil([&] { return gtk_widget_get_mapped(window); }));
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  ASSERT_NE(renderer, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(renderer), "GskCairoRenderer");
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
}  // namespace platform::gtk

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does to register them) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // The choice is the program's own here, not one the environment of the test run made.
  for (const char* name : {"GSK_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_FORCE_COMPOSITING_MODE"}) {
    g_unsetenv(name);
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "These tests need a display.\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
