/*
 * Checks TNHeroVideoView, a view that builds one muted player for its src resource, plays it while
 * in a window, loops it, and switches once to fallbackSrc when a remote source fails. Each test
 * gets a fresh temporary resources folder holding intro.mp4 and a view whose players come from
 * ScriptedPlayers. ScriptedPlayers records each player's calls as strings such as "muted 1" or
 * "play" and lets a test set an item's status and post its events. Those events reach the view
 * through the glib main context, so tests run drainMain after scripting a failure, stall or end
 * and before checking the result.
 */
#include "views/hero_video/tn_hero_video_view.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/bundle.h"
#include "platform/ui/scripted_player.h"
#include "platform/ui/window.h"
#include "runtime/module_registry.h"
#include "views/hero_video/tn_hero_video_view_manager.h"

namespace {

namespace fs = std::filesystem;
using platform::PlayerItemStatus;
using platform::ScriptedPlayers;

// Two unequal remote URLs, so one can serve as the other's fallback; lowercase http and https
// schemes are what the view treats as remote, as NoFallbackWithoutTheThreeConditions shows.
constexpr const char* kRemote = "http://127.0.0.1:9/hero.mp4";
constexpr const char* kOtherRemote = "https://127.0.0.1:9/other.mp4";

// Runs what is queued on the main queue now (the item's events, the status hop).
void drainMain() {
  // With may_block FALSE, g_main_context_iteration returns true while it dispatched something, so
  // the loop also runs tasks that the dispatched tasks queued.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Lets a test check for one call without fixing the whole recorded sequence.
bool contains(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// A view over a resources folder holding intro.mp4, with every player it builds scripted.
class HeroVideoViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_dir_make_tmp fills in the XXXXXX with a unique suffix and returns a newly allocated path,
    // which is freed once copied into folder_.
    char* made = g_dir_make_tmp("tn-hero-view-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    folder_ = made;
    g_free(made);
    // Gives the bundle a resource with the name intro and the extension mp4, which setSrc("intro")
    // resolves to.
    std::ofstream(folder_ / "intro.mp4") << "x";
    resources_ = platform::Bundle::atPath(folder_.string());
    view_ = makeView();
  }
  void TearDown() override {
    // The view is released before its window, and queued main-context tasks are run afterwards so
    // that none outlives the fixture's folder and players.
    view_.reset();
    window_.reset();
    drainMain();
    fs::remove_all(folder_);
  }

  // Each call builds a new view sharing the fixture's resources and player maker, so createdCount
  // keeps counting across views in one test.
  std::shared_ptr<TNHeroVideoView> makeView() const { return TNHeroVideoView::create({}, resources_, players_.maker()); }

  // Being in a window is what makes setSrc play at once; out of one, the player is built but not
  // played.
  void putInWindow() {
    window_ = platform::Window::create({0, 0, 800, 600});
    window_->setContentView(platform::View::create({0, 0, 800, 600}));
    window_->contentView()->addSubview(view_);
  }

  // Null when the view has no player, so tests can read the current item after a failure has
  // swapped players.
  std::shared_ptr<platform::PlayerItem> item() const {
    return view_->player() ? view_->player()->currentItem() : nullptr;
  }
  // Only the calls of the view's current player; a replaced player's calls are read with
  // players_.calls directly.
  std::vector<std::string> calls() const { return view_->player() ? players_.calls(*view_->player()) : std::vector<std::string>{}; }

  ScriptedPlayers players_;
  fs::path folder_;
  std::shared_ptr<platform::Bundle> resources_;
  std::shared_ptr<TNHeroVideoView> view_;
  std::shared_ptr<platform::Window> window_;
};

// A new view builds no player until src is set, yet its player layer is already a subview, with an
// empty frame until the view gets one.
TEST_F(HeroVideoViewTest, StartsEmptyOverTheBlueBackgroundWithItsPlayerLayer) {
  ASSERT_TRUE(view_->backgroundColor().has_value());
  EXPECT_EQ(*view_->backgroundColor(), platform::Color::calibrated(0.357, 0.624, 0.863, 1.0));
  const auto& layer = view_->playerLayer();
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->superview(), view_);
  EXPECT_EQ(layer->player(), nullptr);
  EXPECT_EQ(layer->frame(), platform::Rect{});
  EXPECT_EQ(layer->videoGravity(), platform::VideoGravity::kResizeAspectFill);
  EXPECT_EQ(layer->autoresizingMask(), 18u);
  EXPECT_EQ(view_->player(), nullptr);
  EXPECT_EQ(players_.createdCount(), 0u);
}

// The layer takes the view's bounds, not its frame: the frame at 10,20 sized 640x360 gives the
// layer 0,0 sized 640x360.
TEST_F(HeroVideoViewTest, PlayerLayerFollowsTheViewsBounds) {
  view_->setFrame({10, 20, 640, 360});
  EXPECT_EQ(view_->playerLayer()->frame(), (platform::Rect{0, 0, 640, 360}));
  view_->setFrame({0, 0, 320, 180});
  EXPECT_EQ(view_->playerLayer()->frame(), (platform::Rect{0, 0, 320, 180}));
}

TEST_F(HeroVideoViewTest, ASourceBuildsOneMutedPlayerThatLetsTheDisplaySleep) {
  view_->setSrc("intro");
  ASSERT_NE(view_->player(), nullptr);
  EXPECT_TRUE(view_->player()->isMuted());
  EXPECT_FALSE(view_->player()->preventsDisplaySleepDuringVideoPlayback());
  EXPECT_EQ(view_->playerLayer()->player(), view_->player());
  EXPECT_EQ(view_->loadedSrc(), "intro");
  // The name resolves against the resources folder, so the item's URL is the file URL of intro.mp4
  // in folder_.
  EXPECT_EQ(item()->url().absoluteString(), platform::URL::fileURLWithPath((folder_ / "intro.mp4").string())->absoluteString());
  // Out of a window nothing plays yet.
  EXPECT_FALSE(contains(calls(), "play"));
  // Three events and the status are observed.
  EXPECT_EQ(item()->observerCount(), 4u);
}

TEST_F(HeroVideoViewTest, ASourceSetInAWindowPlaysAtOnce) {
  putInWindow();
  view_->setSrc("intro");
  // "muted 1" comes from building the player and "play" from already being in a window; nothing
  // else comes before them.
  EXPECT_EQ(calls(), (std::vector<std::string>{"muted 1", "play"}));
}

TEST_F(HeroVideoViewTest, TheSameSourceAgainBuildsNothingAndDoesNotRestart) {
  putInWindow();
  view_->setSrc("intro");
  const auto player = view_->player();
  // A std::string equal to the loaded source compares by value; a createdCount of 1 and no second
  // play show that setSrc returned early.
  view_->setSrc(std::string("intro"));
  EXPECT_EQ(view_->player(), player);
  EXPECT_EQ(players_.createdCount(), 1u);
  EXPECT_EQ(calls(), (std::vector<std::string>{"muted 1", "play"}));
}

TEST_F(HeroVideoViewTest, AnEmptyOrAbsentSourceTearsDown) {
  // Both empty forms are checked in turn; each pass sets intro again first, so the second pass
  // also shows that a source set after a teardown builds anew.
  for (const std::optional<std::string>& empty : {std::optional<std::string>(""), std::optional<std::string>()}) {
    view_->setSrc("intro");
    const auto built = item();
    ASSERT_NE(built, nullptr);
    const auto player = view_->player();
    view_->setSrc(empty);
    EXPECT_EQ(view_->player(), nullptr);
    EXPECT_EQ(view_->playerLayer()->player(), nullptr);
    EXPECT_FALSE(view_->loadedSrc().has_value());
    // No observers left on the old item means all four from setup were removed, so its later
    // events cannot reach the view.
    EXPECT_EQ(built->observerCount(), 0u);
    EXPECT_EQ(player->rate(), 0);  // paused on the way out
  }
}

TEST_F(HeroVideoViewTest, ASourceThatNamesNothingLeavesTheViewEmpty) {
  // src keeps the name as given even though it resolves to nothing and no player is created.
  view_->setSrc("not-a-resource");
  EXPECT_EQ(view_->player(), nullptr);
  EXPECT_EQ(players_.createdCount(), 0u);
  EXPECT_EQ(view_->src(), "not-a-resource");
}

TEST_F(HeroVideoViewTest, SettingTheFallbackAloneBuildsNothing) {
  putInWindow();
  view_->setSrc("intro");
  // The fallback is only consulted when the source fails, so changing it while intro plays neither
  // rebuilds nor restarts.
  view_->setFallbackSrc("other");
  EXPECT_EQ(players_.createdCount(), 1u);
  EXPECT_EQ(view_->fallbackSrc(), "other");
  EXPECT_EQ(calls(), (std::vector<std::string>{"muted 1", "play"}));
}

// The switch makes the fallback the new src, builds a second player, plays it because the view is
// in a window, and removes every observer from the failed item.
TEST_F(HeroVideoViewTest, ARemoteSourceThatFailsSwitchesOnceToTheFallback) {
  putInWindow();
  view_->setFallbackSrc("intro");
  view_->setSrc(kRemote);
  const auto failed = item();
  ScriptedPlayers::fail(*failed);
  drainMain();
  EXPECT_EQ(view_->src(), "intro");
  EXPECT_EQ(view_->loadedSrc(), "intro");
  EXPECT_EQ(players_.createdCount(), 2u);
  EXPECT_TRUE(contains(calls(), "play"));
  EXPECT_EQ(failed->observerCount(), 0u);
  // The fallback failing as well changes nothing more.
  ScriptedPlayers::fail(*item());
  drainMain();
  // After the switch, src and fallbackSrc are both intro, and a fallback equal to its source is
  // never taken, so the count stays at 2.
  EXPECT_EQ(view_->loadedSrc(), "intro");
  EXPECT_EQ(players_.createdCount(), 2u);
}

// The fallback is set after the source and still counts when the failure arrives; after the
// switch, src equals fallbackSrc, so a further failure or stall does not swap back to kRemote.
TEST_F(HeroVideoViewTest, TwoFailingRemoteSourcesNeverAlternate) {
  view_->setSrc(kRemote);
  view_->setFallbackSrc(kOtherRemote);
  ScriptedPlayers::fail(*item());
  drainMain();
  EXPECT_EQ(view_->loadedSrc(), kOtherRemote);
  ScriptedPlayers::fail(*item());
  ScriptedPlayers::stall(*item());
  drainMain();
  EXPECT_EQ(view_->loadedSrc(), kOtherRemote);
  EXPECT_EQ(players_.createdCount(), 2u);
}

// A failed status, a failed-to-play-to-end event and a stall are all queued for one item before
// the drain; the first of them switches, and the rest, from the replaced item, build no third
// player.
TEST_F(HeroVideoViewTest, EveryFailureSignalOfOneItemSwitchesOnlyOnce) {
  view_->setSrc(kRemote);
  view_->setFallbackSrc("intro");
  auto failed = item();
  failed->setStatus(PlayerItemStatus::kFailed);
  failed->post(platform::PlayerItemEvent::kFailedToPlayToEnd);
  failed->post(platform::PlayerItemEvent::kPlaybackStalled);
  drainMain();
  EXPECT_EQ(view_->loadedSrc(), "intro");
  EXPECT_EQ(players_.createdCount(), 2u);
}

// The three conditions are a non-empty fallback, one that differs from src, and a src with a
// lowercase http or https scheme; each case breaks one of them.
TEST_F(HeroVideoViewTest, NoFallbackWithoutTheThreeConditions) {
  struct Case {
    const char* name;
    std::string src;
    std::optional<std::string> fallback;
  };
  const Case cases[] = {
      {"empty fallback", kRemote, ""},
      {"no fallback", kRemote, std::nullopt},
      {"fallback equal to the source", kRemote, kRemote},
      {"capital scheme is not remote", "HTTP://127.0.0.1:9/hero.mp4", "intro"},
      {"a file is not remote", "/nowhere/hero.mp4", "intro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh view per case; createdCount is read after setSrc, so each check covers only its own
    // case.
    view_ = makeView();
    view_->setFallbackSrc(c.fallback);
    view_->setSrc(c.src);
    const auto player = view_->player();
    ASSERT_NE(player, nullptr);
    const auto created = players_.createdCount();
    ScriptedPlayers::fail(*item());
    drainMain();
    // The failed player stays; only the background shows.
    EXPECT_EQ(view_->player(), player);
    EXPECT_EQ(view_->src(), c.src);
    EXPECT_EQ(players_.createdCount(), created);
  }
}

// The status is set on another thread and joined, so the observation fires there; the view acts
// only once drainMain runs the hop queued on the main context.
TEST_F(HeroVideoViewTest, AFailedStatusReportedOffTheMainThreadSwitchesOnTheMainThread) {
  view_->setSrc(kRemote);
  view_->setFallbackSrc("intro");
  auto failed = item();
  std::thread reporter([failed] { failed->setStatus(PlayerItemStatus::kFailed); });
  reporter.join();
  // Nothing is touched until the main queue runs the hop.
  EXPECT_EQ(view_->loadedSrc(), kRemote);
  drainMain();
  EXPECT_EQ(view_->loadedSrc(), "intro");
}

// The queued hop keeps the view alive after view_ is dropped; the weak pointer expires only once
// the hop has run and built the fallback player.
TEST_F(HeroVideoViewTest, TheStatusHopKeepsTheViewUntilItHasRun) {
  view_->setSrc(kRemote);
  view_->setFallbackSrc("intro");
  auto failed = item();
  std::weak_ptr<TNHeroVideoView> weak = view_;
  std::thread reporter([failed] { failed->setStatus(PlayerItemStatus::kFailed); });
  reporter.join();
  view_.reset();
  EXPECT_FALSE(weak.expired());
  drainMain();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(players_.createdCount(), 2u);  // the hop ran on the view it held
}

// A ready status is neither a failure nor a stall, so the remote source stays loaded.
TEST_F(HeroVideoViewTest, OtherStatusesAreIgnored) {
  view_->setSrc(kRemote);
  view_->setFallbackSrc("intro");
  ScriptedPlayers::ready(*item());
  drainMain();
  EXPECT_EQ(view_->loadedSrc(), kRemote);
}

// The view is not in a window, so the recorded play comes from the stall; a stall on an item whose
// status is not failed replays without checking for a window.
TEST_F(HeroVideoViewTest, AStallOfAHealthyItemPlaysAgainEvenOutOfAWindow) {
  view_->setSrc(kRemote);
  view_->setFallbackSrc("intro");
  ScriptedPlayers::ready(*item());
  ScriptedPlayers::stall(*item());
  drainMain();
  EXPECT_EQ(view_->loadedSrc(), kRemote);
  EXPECT_EQ(calls(), (std::vector<std::string>{"muted 1", "play"}));
}

TEST_F(HeroVideoViewTest, AStallOfAFailedItemTakesTheFallback) {
  view_->setSrc(kRemote);
  view_->setFallbackSrc("intro");
  // Failed status set without its events reaching anyone: the observers were not yet called.
  auto stalled = item();
  // The stall is queued first and the failed status set after it; when the stall is handled the
  // item already reads failed, so it takes the fallback instead of replaying.
  stalled->post(platform::PlayerItemEvent::kPlaybackStalled);
  stalled->setStatus(PlayerItemStatus::kFailed);
  drainMain();
  EXPECT_EQ(view_->loadedSrc(), "intro");
  EXPECT_EQ(players_.createdCount(), 2u);
}

// Reaching the end adds one seek, recorded with all zeros, and then a second play.
TEST_F(HeroVideoViewTest, TheLoopSeeksToExactlyZeroAndPlays) {
  putInWindow();
  view_->setSrc("intro");
  ScriptedPlayers::playToEnd(*item());
  drainMain();
  EXPECT_EQ(calls(), (std::vector<std::string>{"muted 1", "play", "seek 0 0 0", "play"}));
}

// Removing the view from its superview takes it out of the window and pauses it (rate 0); adding
// it back plays it again (rate 1).
TEST_F(HeroVideoViewTest, LeavingTheWindowPausesAndEnteringPlays) {
  putInWindow();
  view_->setSrc("intro");
  view_->removeFromSuperview();
  EXPECT_EQ(view_->player()->rate(), 0);
  window_->contentView()->addSubview(view_);
  EXPECT_EQ(view_->player()->rate(), 1);
  EXPECT_EQ(calls(), (std::vector<std::string>{"muted 1", "play", "pause", "play"}));
}

// A failure with no fallback set changes nothing at the time; entering a window later checks the
// item's status and switches to the fallback that is known by then, whose new player records one
// play.
TEST_F(HeroVideoViewTest, EnteringAWindowWithAFailedItemTakesTheFallback) {
  view_->setSrc(kRemote);
  item()->setStatus(PlayerItemStatus::kFailed);
  drainMain();  // no fallback known yet: nothing happens
  EXPECT_EQ(view_->loadedSrc(), kRemote);
  view_->setFallbackSrc("intro");
  putInWindow();
  EXPECT_EQ(view_->loadedSrc(), "intro");
  EXPECT_EQ(calls(), (std::vector<std::string>{"muted 1", "play"}));
}

// With no source there is no player to pause or play, and moving the view builds none.
TEST_F(HeroVideoViewTest, WindowChangesWithoutAPlayerDoNothing) {
  putInWindow();
  view_->removeFromSuperview();
  EXPECT_EQ(players_.createdCount(), 0u);
}

// End and failure events are queued for the first item, then setSrc replaces its player: the first
// player records only the pause from its teardown, with no seek, replay or fallback.
TEST_F(HeroVideoViewTest, EventsOfAReleasedViewOrReplacedPlayerDoNothing) {
  putInWindow();
  view_->setFallbackSrc("intro");
  view_->setSrc(kRemote);
  auto first = item();
  auto firstPlayer = view_->player();
  // Queued, then the player is replaced before they are delivered.
  ScriptedPlayers::playToEnd(*first);
  first->post(platform::PlayerItemEvent::kFailedToPlayToEnd);
  view_->setSrc(kOtherRemote);
  drainMain();
  EXPECT_EQ(players_.calls(*firstPlayer), (std::vector<std::string>{"muted 1", "play", "pause"}));
  EXPECT_EQ(view_->loadedSrc(), kOtherRemote);

  // Queued, then the view goes.
  auto second = item();
  second->post(platform::PlayerItemEvent::kFailedToPlayToEnd);
  second->post(platform::PlayerItemEvent::kPlaybackStalled);
  ScriptedPlayers::playToEnd(*second);
  const auto created = players_.createdCount();
  // The content view holds the view as a subview; removing it drops that reference, so
  // view_.reset() releases the last one and the queued failure, stall and end build nothing.
  window_->contentView()->subviews().front()->removeFromSuperview();
  view_.reset();
  drainMain();
  EXPECT_EQ(players_.createdCount(), created);
  EXPECT_EQ(second->observerCount(), 0u);
}

TEST_F(HeroVideoViewTest, ReleaseTearsThePlayerDown) {
  putInWindow();
  view_->setSrc("intro");
  auto built = item();
  auto player = view_->player();
  window_->contentView()->subviews().front()->removeFromSuperview();
  view_.reset();
  // Releasing the view removes the item's observers and pauses its player; the test keeps the
  // player alive to read its rate.
  EXPECT_EQ(built->observerCount(), 0u);
  EXPECT_EQ(player->rate(), 0);
}

// setProperty routes by name to the same setters, and resetProperty("src") clears the source like
// an absent one; an unknown name builds no player.
TEST_F(HeroVideoViewTest, PropertiesArriveByName) {
  view_->setProperty("fallbackSrc", "intro");
  view_->setProperty("src", kRemote);
  EXPECT_EQ(view_->fallbackSrc(), "intro");
  EXPECT_EQ(view_->loadedSrc(), kRemote);
  view_->resetProperty("src");
  EXPECT_EQ(view_->player(), nullptr);
  EXPECT_FALSE(view_->src().has_value());
  view_->setProperty("unknown", "x");
  EXPECT_EQ(players_.createdCount(), 1u);
}

// The manager is found in the module registry under TNHeroVideo, lists src and fallbackSrc as its
// properties, and hands out a view with an empty frame and no player.
TEST(HeroVideoViewManagerTest, MakesEmptyViewsForTheComponentTNHeroVideo) {
  const auto descriptor = runtime::ModuleRegistry::shared().descriptor("TNHeroVideo");
  ASSERT_TRUE(descriptor.has_value());
  auto manager = std::dynamic_pointer_cast<TNHeroVideoViewManager>(descriptor->create());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->propertyNames(), (std::vector<std::string>{"src", "fallbackSrc"}));
  auto view = std::dynamic_pointer_cast<TNHeroVideoView>(manager->view());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->frame(), platform::Rect{});
  EXPECT_EQ(view->player(), nullptr);
}

}  // namespace
