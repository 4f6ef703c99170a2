/*
 * Plays a muted, looping video over a blue background, picking its source from the src property
 * and switching to fallbackSrc when a remote source fails. The property setters call
 * tn_reloadPlayer. It tears down any current player, resolves the source to a URL, builds one item
 * and one player, and shows the player through the single layer made in the constructor. It then
 * registers observers on the item. Those observers loop the video at its end, resume it after
 * stalls and send failures to tn_loadFallback, which rewrites _src and reloads. Window changes
 * pause or resume the player that exists.
 */
#include "views/hero_video/tn_hero_video_view.h"

#include "platform/base/bundle.h"
#include "platform/base/dispatch_queue.h"

namespace {

constexpr platform::Color kBackgroundColor = {0.357, 0.624, 0.863, 1.0};
constexpr const char* kDefaultResourceExtension = "mp4";

bool startsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

// A missing string and an empty one are treated alike, so both mean no source.
bool isEmpty(const std::optional<std::string>& value) { return !value || value->empty(); }

}  // namespace

std::shared_ptr<TNHeroVideoView> TNHeroVideoView::create(platform::Rect frame,
                                                         std::shared_ptr<platform::Bundle> resources,
                                                         platform::Player::PeerMaker players) {
  auto view = std::make_shared<TNHeroVideoView>(frame);
  view->_resources = std::move(resources);
  view->_players = std::move(players);
  // The layer joins the view here: the constructor cannot share the view yet.
  view->addSubview(view->_playerLayer);
  return view;
}

TNHeroVideoView::TNHeroVideoView(platform::Rect frame) : platform::View(frame) {
  setBackgroundColor(kBackgroundColor);
  // Made once and kept for the view's life; every player is shown through it.
  _playerLayer = platform::PlayerLayer::create(frame);
  _playerLayer->setVideoGravity(platform::VideoGravity::kResizeAspectFill);
  _playerLayer->setAutoresizingMask(platform::kViewFlexibleWidth | platform::kViewFlexibleHeight);
}

TNHeroVideoView::~TNHeroVideoView() { tn_teardownPlayer(); }

std::weak_ptr<TNHeroVideoView> TNHeroVideoView::weakSelf() {
  // This yields a usable handle only once a shared_ptr owns the view, as create arranges; the
  // observer lambdas keep this weak handle rather than the view itself.
  return std::static_pointer_cast<TNHeroVideoView>(weak_from_this().lock());
}

void TNHeroVideoView::layout() {
  _sequence.check("layout");
  _playerLayer->setFrame(bounds());
}

// Names other than src and fallbackSrc are ignored, as in resetProperty.
void TNHeroVideoView::setProperty(const std::string& name, const std::string& value) {
  _sequence.check("setProperty");
  if (name == "src") {
    setSrc(value);
  } else if (name == "fallbackSrc") {
    setFallbackSrc(value);
  }
}

void TNHeroVideoView::resetProperty(const std::string& name) {
  _sequence.check("resetProperty");
  if (name == "src") {
    setSrc(std::nullopt);
  } else if (name == "fallbackSrc") {
    setFallbackSrc(std::nullopt);
  }
}

void TNHeroVideoView::setSrc(const std::optional<std::string>& src) {
  _sequence.check("setSrc");
  // Sending the same value again returns here, so the player is not rebuilt.
  if (src == _src) return;
  _src = src;
  tn_reloadPlayer();
}

void TNHeroVideoView::setFallbackSrc(const std::optional<std::string>& fallbackSrc) {
  _sequence.check("setFallbackSrc");
  if (fallbackSrc == _fallbackSrc) return;
  // The value is only stored and never triggers a reload; a new fallback matters only at the next
  // failure of a remote source.
  _fallbackSrc = fallbackSrc;
}

std::optional<platform::URL> TNHeroVideoView::tn_resolveURL(const std::optional<std::string>& src,
                                                            const std::shared_ptr<platform::Bundle>& resources) {
  if (isEmpty(src)) return std::nullopt;
  const std::string& text = *src;
  // Case-sensitive on purpose: "HTTP://…" is not taken as an address here.
  if (startsWith(text, "http://") || startsWith(text, "https://") || startsWith(text, "file://")) {
    return platform::URL::parse(text);
  }
  // Paths that start with a slash skip the resource lookup.
  if (startsWith(text, "/")) return platform::URL::fileURLWithPath(text);

  // A resource name, with or without its extension.
  const auto slash = text.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = text.rfind('.');
  // For docs/intro.mov the slash is at 4, so nameStart is 5; the dot at 10 is past it with text
  // after, so the lookup is docs/intro with mov. For intro. or .hidden there is no extension, so
  // mp4 is used.
  const bool hasExtension = dot != std::string::npos && dot > nameStart && dot + 1 < text.size();
  std::optional<platform::URL> found;
  if (resources) {
    found = hasExtension ? resources->urlForResource(text.substr(0, dot), text.substr(dot + 1))
                         : resources->urlForResource(text, kDefaultResourceExtension);
  }
  if (found) return found;
  // Not a resource: the string as a URL of its own, none when it is not one.
  return platform::URL::parse(text);
}

bool TNHeroVideoView::tn_isRemoteSrc(const std::optional<std::string>& src) {
  // Only http and https count as remote, so file URLs, paths and resources never lead to the
  // fallback.
  return src && (startsWith(*src, "http://") || startsWith(*src, "https://"));
}

void TNHeroVideoView::tn_reloadPlayer() {
  _sequence.check("tn_reloadPlayer");
  // An empty src always ends in Empty, even when a player is loaded.
  if (isEmpty(_src)) {
    tn_teardownPlayer();
    return;
  }
  // The source strings are compared, not resolved URLs, so two strings naming the same file still
  // rebuild the player.
  if (_player && _loadedSrc == _src) return;  // already loaded
  tn_teardownPlayer();
  auto url = tn_resolveURL(_src, _resources);
  // _loadedSrc stays unset after the teardown, so a later call tries again.
  if (!url) return;  // stays Empty

  auto item = platform::PlayerItem::create(*url);
  _player = platform::Player::create(item, _players);
  _player->setMuted(true);
  if (_player->offersDisplaySleepSetting()) _player->setPreventsDisplaySleepDuringVideoPlayback(false);
  _playerLayer->setPlayer(_player);
  // This is set before the observers exist, so a failure reported later is checked against this
  // source.
  _loadedSrc = _src;
  tn_observePlayerItem(item);
  // A view off the window builds its player paused; viewDidMoveToWindow starts it.
  if (window()) _player->play();
}

void TNHeroVideoView::tn_observePlayerItem(const std::shared_ptr<platform::PlayerItem>& item) {
  const auto& main = platform::DispatchQueue::main();
  // Holding the player weakly keeps this observer from keeping a torn-down player alive.
  std::weak_ptr<platform::Player> weakPlayer = _player;
  _endObserver = item->addObserver(platform::PlayerItemEvent::kDidPlayToEnd, main, [weakPlayer] {
    auto player = weakPlayer.lock();
    if (!player) return;
    // The loop: back to exactly the first frame.
    player->seek(platform::MediaTime::zero(), platform::MediaTime::zero(), platform::MediaTime::zero());
    player->play();
  });
  auto weakView = weakSelf();
  _failObserver = item->addObserver(platform::PlayerItemEvent::kFailedToPlayToEnd, main, [weakView] {
    if (auto view = weakView.lock()) view->tn_loadFallback();
  });
  // A stall whose current item has failed goes to the fallback; any other stall just calls play
  // again.
  _stallObserver = item->addObserver(platform::PlayerItemEvent::kPlaybackStalled, main, [weakView] {
    auto view = weakView.lock();
    if (!view || !view->_player) return;
    const auto& current = view->_player->currentItem();
    if (current && current->status() == platform::PlayerItemStatus::kFailed) {
      view->tn_loadFallback();
    } else {
      view->_player->play();
    }
  });
  // May report on any thread: only the status is read there, the view is touched on the main queue.
  _statusObservation = item->addStatusObserver([weakView](platform::PlayerItemStatus status) {
    if (status != platform::PlayerItemStatus::kFailed) return;
    auto view = weakView.lock();
    if (!view) return;
    // The hop takes this thread's reference, so the last one is dropped on the main queue when the
    // hop has run; applies to whatever source is loaded by then.
    platform::DispatchQueue::main()->async([view = std::move(view)] { view->tn_loadFallback(); });
  });
}

void TNHeroVideoView::tn_loadFallback() {
  _sequence.check("tn_loadFallback");
  if (!tn_isRemoteSrc(_loadedSrc)) return;
  if (isEmpty(_fallbackSrc)) return;
  if (_fallbackSrc == _loadedSrc) return;
  tn_teardownPlayer();
  // Overwriting _src makes src() report the fallback, so a later setSrc with the first value
  // differs and reloads it.
  _src = _fallbackSrc;
  tn_reloadPlayer();
}

void TNHeroVideoView::tn_teardownPlayer() {
  _sequence.check("tn_teardownPlayer");
  // The item is read before the player is dropped; without a player, the tokens are only cleared.
  const std::shared_ptr<platform::PlayerItem> item = _player ? _player->currentItem() : nullptr;
  for (auto* observer : {&_endObserver, &_failObserver, &_stallObserver}) {
    if (*observer && item) item->removeObserver(**observer);
    observer->reset();
  }
  if (_statusObservation && item) item->removeStatusObserver(*_statusObservation);
  _statusObservation.reset();
  if (_player) {
    _player->pause();
    _player.reset();
  }
  // Detaching the layer leaves only the background showing.
  _playerLayer->setPlayer(nullptr);
  _loadedSrc.reset();
}

void TNHeroVideoView::viewDidMoveToWindow() {
  _sequence.check("viewDidMoveToWindow");
  if (!_player) return;
  // Leaving the window only pauses; the player and its item are kept for a return.
  if (!window()) {
    _player->pause();
    return;
  }
  const auto& item = _player->currentItem();
  // An item that failed while off the window goes to the fallback on return; otherwise playback
  // resumes.
  if (item && item->status() == platform::PlayerItemStatus::kFailed) {
    tn_loadFallback();
  } else {
    _player->play();
  }
}
