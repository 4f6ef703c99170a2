#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/dispatch_queue.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/url.h"
#include "platform/ui/player.h"
#include "platform/ui/player_layer.h"
#include "platform/ui/view.h"
#include "runtime/native_view.h"

namespace platform {
class Bundle;
}

// A muted video that loops without end, scaled to cover the view, over a blue background that
// shows while nothing plays. The source is a remote address, a file, or a resource of the
// application; when a remote source fails the view switches once to the fallback source. The
// resources and what plays the video are the host's (HostServices::bundle and ::players).
//
// Two states: Empty (no player; only the background) and Loaded (one player with one item built
// from _loadedSrc, its three event observers and its status observation registered).
//
// Threads: main thread, except the item's status observation, which may report on any thread and
// only hops to the main queue from there.
class TNHeroVideoView : public platform::View, public runtime::NativeView {
 public:
  // Sources that name a resource are looked up in resources (none: no resource is found); players
  // gives each player its peer (null: players that only keep what they were asked).
  static std::shared_ptr<TNHeroVideoView> create(platform::Rect frame, std::shared_ptr<platform::Bundle> resources,
                                                 platform::Player::PeerMaker players);
  explicit TNHeroVideoView(platform::Rect frame);
  ~TNHeroVideoView() override;

  std::string className() const override { return "TNHeroVideoView"; }
  bool passesPointerEventsThrough() const override { return true; }
  bool clipsToBounds() const override { return true; }
  void viewDidMoveToWindow() override;

  // runtime::NativeView
  void setProperty(const std::string& name, const std::string& value) override;
  void resetProperty(const std::string& name) override;

  const std::optional<std::string>& src() const {
    _sequence.check("src");
    return _src;
  }
  void setSrc(const std::optional<std::string>& src);
  const std::optional<std::string>& fallbackSrc() const {
    _sequence.check("fallbackSrc");
    return _fallbackSrc;
  }
  void setFallbackSrc(const std::optional<std::string>& fallbackSrc);

  // The player layer's frame follows the view's bounds.
  void layout();

  const std::shared_ptr<platform::Player>& player() const {
    _sequence.check("player");
    return _player;
  }
  const std::shared_ptr<platform::PlayerLayer>& playerLayer() const { return _playerLayer; }
  const std::optional<std::string>& loadedSrc() const {
    _sequence.check("loadedSrc");
    return _loadedSrc;
  }

  // The URL a source names: an address or file URL as written, an absolute path as a file URL,
  // otherwise a resource of resources ("mp4" when the name has no extension).
  static std::optional<platform::URL> tn_resolveURL(const std::optional<std::string>& src,
                                                    const std::shared_ptr<platform::Bundle>& resources);
  static bool tn_isRemoteSrc(const std::optional<std::string>& src);

 private:
  void tn_reloadPlayer();
  void tn_teardownPlayer();
  void tn_loadFallback();
  void tn_observePlayerItem(const std::shared_ptr<platform::PlayerItem>& item);
  std::weak_ptr<TNHeroVideoView> weakSelf();

  std::shared_ptr<platform::Bundle> _resources;
  platform::Player::PeerMaker _players;
  std::shared_ptr<platform::Player> _player;
  std::shared_ptr<platform::PlayerLayer> _playerLayer;
  std::optional<platform::PlayerItem::Token> _endObserver;
  std::optional<platform::PlayerItem::Token> _failObserver;
  std::optional<platform::PlayerItem::Token> _stallObserver;
  std::optional<platform::PlayerItem::Token> _statusObservation;
  std::optional<std::string> _loadedSrc;
  std::optional<std::string> _src;
  std::optional<std::string> _fallbackSrc;
  [[no_unique_address]] platform::SequenceChecker _sequence{"TNHeroVideoView", platform::DispatchQueue::main()};
};
