// What the user sees: once content-appeared is posted, the web view's pixels are the UI layer's.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <vector>

#include "runtime/notifications.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/support/main_loop.h"

namespace runtime::webkit::testing {
namespace {

// Result slot filled by onSnapshot; done is set only after texture is stored, so the wait in the
// test never sees done with a texture still pending, and the test owns and unrefs the texture.
struct Snapshot {
  bool done = false;
  GdkTexture* texture = nullptr;
};

// The error is discarded, so a failed snapshot arrives as done with a null texture, which the
// ASSERT_NE after the wait reports.
void onSnapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* snapshot = static_cast<Snapshot*>(data);
  snapshot->texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  snapshot->done = true;
}

using PaintedContentTest = PageTest;

TEST_F(PaintedContentTest, ContentAppearedMeansTheBundlePixelsAreOnScreen) {
  start(fixtureFolder("colored"));
  ASSERT_NE(waitFor(kContentDidAppearNotification), nullptr);

  Snapshot snapshot;
  // Only the visible region is captured, so the pixels are those of the on-screen viewport, not
  // the whole page.
  webkit_web_view_get_snapshot(root_->webView(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, onSnapshot, &snapshot);
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return snapshot.done; }));
  ASSERT_NE(snapshot.texture, nullptr);

  const int width = gdk_texture_get_width(snapshot.texture);
  const int height = gdk_texture_get_height(snapshot.texture);
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  // Rows are packed at four bytes per pixel, matching the stride passed to gdk_texture_download.
  std::vector<guchar> pixels(static_cast<size_t>(width) * height * 4);
  gdk_texture_download(snapshot.texture, pixels.data(), static_cast<gsize>(width) * 4);
  g_object_unref(snapshot.texture);

  // Cairo's ARGB32 in memory order on little-endian machines: blue, green, red, alpha.
  const guchar* centre = &pixels[(static_cast<size_t>(height / 2) * width + width / 2) * 4];
  // For an 800 x 600 snapshot the centre pixel starts at byte (300 * 800 + 400) * 4 = 961600; the
  // fixture's colour must read as red 0, green 128, blue 255, each within 2.
  EXPECT_NEAR(centre[2], 0, 2);
  EXPECT_NEAR(centre[1], 128, 2);
  EXPECT_NEAR(centre[0], 255, 2);
}

}  // namespace
}  // namespace runtime::webkit::testing
