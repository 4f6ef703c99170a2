#include "platform/gtk/media_player_peer.h"

#include <cstdint>
#include <memory>

#include <gmodule.h>

#include "platform/base/glib_ptr.h"
#include "platform/gtk/signal_connection.h"

namespace platform::gtk {
namespace {

class GtkPlayerPeer : public PlayerPeer {
 public:
  explicit GtkPlayerPeer(Player& player) : player_(player) {
    const auto& item = player.currentItem();
    GObjectPtr<GFile> file(g_file_new_for_uri(item->url().absoluteString().c_str()));
    stream_.reset(GTK_MEDIA_STREAM(gtk_media_file_new_for_file(file.get())));
    std::weak_ptr<PlayerItem> weakItem = item;
    prepared_ = SignalConnection::connect(stream_.get(), "notify::prepared", G_CALLBACK(onPrepared), weakItem);
    error_ = SignalConnection::connect(stream_.get(), "notify::error", G_CALLBACK(onError), weakItem);
    ended_ = SignalConnection::connect(stream_.get(), "notify::ended", G_CALLBACK(onEnded), weakItem);
    mutedChanged();
  }

  ~GtkPlayerPeer() override {
    prepared_.disconnect();
    error_.disconnect();
    ended_.disconnect();
    gtk_media_stream_pause(stream_.get());
  }

  GtkMediaStream* stream() const { return stream_.get(); }

  void play() override { gtk_media_stream_play(stream_.get()); }
  void pause() override { gtk_media_stream_pause(stream_.get()); }
  void seek(MediaTime time, MediaTime, MediaTime) override {
    // GStreamer seeks here are flushing and exact; the tolerances ask for no less.
    gtk_media_stream_seek(stream_.get(), static_cast<std::int64_t>(time.seconds * G_USEC_PER_SEC));
  }
  void mutedChanged() override { gtk_media_stream_set_muted(stream_.get(), player_.isMuted()); }

 private:
  static void onPrepared(GtkMediaStream* stream, GParamSpec*, gpointer data) {
    auto item = SignalConnection::lock<PlayerItem>(data);
    if (item && gtk_media_stream_is_prepared(stream) && item->status() == PlayerItemStatus::kUnknown) {
      item->setStatus(PlayerItemStatus::kReadyToPlay);
    }
  }

  static void onError(GtkMediaStream* stream, GParamSpec*, gpointer data) {
    auto item = SignalConnection::lock<PlayerItem>(data);
    if (!item || !gtk_media_stream_get_error(stream)) return;
    item->setStatus(PlayerItemStatus::kFailed);
    item->post(PlayerItemEvent::kFailedToPlayToEnd);
  }

  static void onEnded(GtkMediaStream* stream, GParamSpec*, gpointer data) {
    auto item = SignalConnection::lock<PlayerItem>(data);
    if (item && gtk_media_stream_get_ended(stream)) item->post(PlayerItemEvent::kDidPlayToEnd);
  }

  Player& player_;  // owns this peer
  GObjectPtr<GtkMediaStream> stream_;
  SignalConnection prepared_;
  SignalConnection error_;
  SignalConnection ended_;
};

}  // namespace

// GTK's media backend starts GStreamer when the first stream is made, on the main thread, and a
// first start scans every plugin. Started here on a worker instead, that scan overlaps the page's
// loading rather than holding up its first paint; GStreamer's own start is safe from any thread
// and runs once. GStreamer is reached through GModule: GTK's backend loads the same library.
void warmUpMediaBackend() {
  // A new fundamental type takes the next free id, which GLib hands out without holding its lock
  // through the registration: two threads registering fundamental types at once can be given the
  // same id, and the second registration fails ("cannot register existing fundamental type"),
  // leaving that type broken. GTK's own are made here first, so GStreamer's are the only ones
  // registered while the worker runs.
  g_type_ensure(GDK_TYPE_EVENT);
  g_type_ensure(GSK_TYPE_RENDER_NODE);
  g_type_ensure(GTK_TYPE_EXPRESSION);
  g_thread_unref(g_thread_new("tn-media-warm-up", [](gpointer) -> gpointer {
    GModule* library = g_module_open("libgstreamer-1.0.so.0", G_MODULE_BIND_LAZY);
    if (!library) return nullptr;
    using InitCheck = gboolean (*)(int*, char***, GError**);
    gpointer symbol = nullptr;
    if (g_module_symbol(library, "gst_init_check", &symbol) && symbol) {
      reinterpret_cast<InitCheck>(symbol)(nullptr, nullptr, nullptr);
    }
    // Kept open: GStreamer stays loaded for the process, as GTK's backend keeps it.
    g_module_make_resident(library);
    g_module_close(library);
    return nullptr;
  }, nullptr));
}

Player::PeerMaker gtkPlayerPeers() {
  return [](Player& player) -> std::unique_ptr<PlayerPeer> { return std::make_unique<GtkPlayerPeer>(player); };
}

GtkMediaStream* mediaStreamForPlayer(const Player& player) {
  auto* peer = dynamic_cast<GtkPlayerPeer*>(player.peer());
  return peer ? peer->stream() : nullptr;
}

}  // namespace platform::gtk
