/*
 * Drives a TNHeroVideoView with real GTK media players inside a window and checks playback through
 * the GtkMediaStream behind the view's player. Each test sets a source and then spins the main
 * loop with runMainUntil until the player item leaves its unknown status or the view reports a
 * change, each wait bounded by a timeout. SetUp warms the media backend before the view makes any
 * player. The fallback case builds a URL on a loopback port with no listener so the remote load
 * fails quickly, while the missing-file case checks that a local failure keeps its item.
 */
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>

#include "platform/base/bundle.h"
#include "platform/gtk/media_player_peer.h"
#include "platform/ui/window.h"
#include "tests/support/main_loop.h"
#include "views/hero_video/tn_hero_video_view.h"

namespace {

using namespace std::chrono_literals;
using platform::PlayerItemStatus;

// A port on 127.0.0.1 that nothing listens on: bound by the system, then closed.
int closedPort() {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  // Port 0 asks the system for any free port, which is then read back from the bound address.
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  int port = 0;
  // If the bind fails the port stays 0, which the fallback test rejects with ASSERT_GT.
  if (g_socket_bind(socket, any, TRUE, nullptr)) {
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
  }
  g_object_unref(any);
  g_object_unref(loopback);
  g_socket_close(socket, nullptr);
  g_object_unref(socket);
  return port;
}

// The project's own resources folder, real players, and the view in a window.
class HeroVideoPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::gtk::warmUpMediaBackend();
    window_ = platform::Window::create({0, 0, 640, 360});
    window_->setContentView(platform::View::create({0, 0, 640, 360}));
    // Empty properties, the bundle at the build's TN_RESOURCES_DIR and the GTK player peers, so
    // the view makes real GTK players.
    view_ = TNHeroVideoView::create({}, platform::Bundle::atPath(TN_RESOURCES_DIR), platform::gtk::gtkPlayerPeers());
    view_->setFrame({0, 0, 640, 360});
    window_->contentView()->addSubview(view_);
  }
  void TearDown() override {
    // The view is released before the window that holds it as a subview.
    view_.reset();
    window_.reset();
  }

  // Dereferences the view's player, so it is valid only after setSrc has made one.
  GtkMediaStream* stream() const { return platform::gtk::mediaStreamForPlayer(*view_->player()); }

  std::shared_ptr<platform::Window> window_;
  std::shared_ptr<TNHeroVideoView> view_;
};

TEST_F(HeroVideoPlaybackTest, TheIntroBecomesReadyPlaysAndLoopsAtItsEnd) {
  view_->setSrc("intro");
  ASSERT_NE(view_->player(), nullptr);
  auto item = view_->player()->currentItem();
  // Waits up to 20 s for any settled status, then requires ready rather than failed.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return item->status() != PlayerItemStatus::kUnknown; }, 20s));
  ASSERT_EQ(item->status(), PlayerItemStatus::kReadyToPlay);
  // The view plays muted and starts on its own, with no play call from the test.
  EXPECT_TRUE(gtk_media_stream_get_muted(stream()));
  EXPECT_TRUE(gtk_media_stream_get_playing(stream()));
  const gint64 duration = gtk_media_stream_get_duration(stream());
  // Microseconds: over 3 s, so "below half the duration" later marks a restart rather than the
  // tail of the first run.
  EXPECT_GT(duration, 3 * G_USEC_PER_SEC);

  int ends = 0;
  item->addObserver(platform::PlayerItemEvent::kDidPlayToEnd, platform::DispatchQueue::main(), [&] { ++ends; });
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return ends > 0; }, 20s));
  // After the end the same item plays again from the start.
  ASSERT_TRUE(tn::testing::runMainUntil(
      [&] {
        const gint64 at = gtk_media_stream_get_timestamp(stream());
        // With a 6 s clip this holds only while the timestamp is between 0 and 3 s, not ended, and
        // playing.
        return !gtk_media_stream_get_ended(stream()) && gtk_media_stream_get_playing(stream()) && at > 0 &&
               at < duration / 2;
      },
      10s));
  // Looping reuses the item rather than replacing it.
  EXPECT_EQ(view_->player()->currentItem(), item);
  EXPECT_EQ(item->status(), PlayerItemStatus::kReadyToPlay);
}

TEST_F(HeroVideoPlaybackTest, ARemoteSourceOnAClosedPortFailsAndSwitchesOnceToTheFallback) {
  const int port = closedPort();
  ASSERT_GT(port, 0);
  const std::string remote = "http://127.0.0.1:" + std::to_string(port) + "/hero.mp4";
  view_->setFallbackSrc("intro");
  view_->setSrc(remote);
  auto failing = view_->player()->currentItem();
  // loadedSrc becomes "intro" only once the remote item has failed and the view has switched.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return view_->loadedSrc() == "intro"; }, 20s));
  EXPECT_EQ(failing->status(), PlayerItemStatus::kFailed);
  // src itself now reports the fallback, not the remote URL.
  EXPECT_EQ(view_->src(), "intro");
  auto fallback = view_->player()->currentItem();
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return fallback->status() != PlayerItemStatus::kUnknown; }, 20s));
  EXPECT_EQ(fallback->status(), PlayerItemStatus::kReadyToPlay);
  // Further signals of the failed source reach nobody; the fallback stays.
  tn::testing::runMainFor(500ms);
  EXPECT_EQ(view_->player()->currentItem(), fallback);
}

TEST_F(HeroVideoPlaybackTest, AMissingFileFailsWithoutAFallbackSinceItIsNotRemote) {
  view_->setFallbackSrc("intro");
  // A local path is not remote, so the fallback set above must not be used.
  view_->setSrc("/nonexistent/hero.mp4");
  auto item = view_->player()->currentItem();
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return item->status() == PlayerItemStatus::kFailed; }, 20s));
  // Gives a wrongful switch to the fallback 300 ms to show up before the item is compared.
  tn::testing::runMainFor(300ms);
  EXPECT_EQ(view_->player()->currentItem(), item);
  EXPECT_EQ(view_->src(), "/nonexistent/hero.mp4");
}

}  // namespace
