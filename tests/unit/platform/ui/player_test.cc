/*
 * Tests for media player items, players with and without a backend, the player layer, and views
 * being told when they enter or leave a window. Item events are delivered through the main queue,
 * so tests that post events run drainMain before they check what arrived. Status observers are the
 * exception: they are called at once, on whichever thread sets the status. The players come from a
 * maker, and ScriptedPlayers supplies one that records every call.
 */
#include "platform/ui/player.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <thread>

#include "platform/ui/player_layer.h"
#include "platform/ui/scripted_player.h"
#include "platform/ui/window.h"

namespace platform {
namespace {

// Runs non-blocking iterations of the default GLib main context until one dispatches nothing. The
// tests rely on this to run work posted to DispatchQueue::main() before they check the result.
void drainMain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Gives each test its own item, so observers and status always start from their defaults.
std::shared_ptr<PlayerItem> makeItem() { return PlayerItem::create(*URL::parse("file:///videos/loop.mp4")); }

TEST(PlayerItemTest, EventsReachOnlyTheirObserversOnTheirQueueUntilRemoved) {
  auto item = makeItem();
  std::vector<std::string> seen;
  // Only this token is kept, because only this observer is removed later; the stall observer stays
  // for the rest of the test.
  auto end = item->addObserver(PlayerItemEvent::kDidPlayToEnd, DispatchQueue::main(), [&] { seen.push_back("end"); });
  item->addObserver(PlayerItemEvent::kPlaybackStalled, DispatchQueue::main(), [&] { seen.push_back("stall"); });
  item->post(PlayerItemEvent::kDidPlayToEnd);
  // No observer listens for this event, so it is dropped and only "end" is seen after the drain.
  item->post(PlayerItemEvent::kFailedToPlayToEnd);
  EXPECT_TRUE(seen.empty());  // delivered on the queue, not in post
  drainMain();
  EXPECT_EQ(seen, std::vector<std::string>{"end"});

  // Removed after posting, before delivery: nothing arrives.
  item->post(PlayerItemEvent::kDidPlayToEnd);
  // The end event posted just above is still pending, and removing its observer cancels it. The
  // stall posted afterwards still reaches its observer, which gives {"end", "stall"}.
  item->removeObserver(end);
  item->post(PlayerItemEvent::kPlaybackStalled);
  drainMain();
  EXPECT_EQ(seen, (std::vector<std::string>{"end", "stall"}));
}

TEST(PlayerItemTest, StatusObserversRunOnTheThreadThatSetTheStatusOncePerChange) {
  auto item = makeItem();
  EXPECT_EQ(item->status(), PlayerItemStatus::kUnknown);
  std::vector<std::pair<PlayerItemStatus, std::thread::id>> seen;
  auto token = item->addStatusObserver([&](PlayerItemStatus status) { seen.emplace_back(status, std::this_thread::get_id()); });
  std::thread::id reporter;
  // Setting the same status twice from another thread checks two things: the observer runs on that
  // thread, and it runs once per change, not once per call.
  std::thread thread([&] {
    reporter = std::this_thread::get_id();
    item->setStatus(PlayerItemStatus::kFailed);
    item->setStatus(PlayerItemStatus::kFailed);
  });
  thread.join();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, PlayerItemStatus::kFailed);
  EXPECT_EQ(seen[0].second, reporter);
  item->removeStatusObserver(token);
  item->setStatus(PlayerItemStatus::kReadyToPlay);
  EXPECT_EQ(seen.size(), 1u);
  // After the only observer is removed, the count is back to zero, and the later kReadyToPlay
  // change reached no one.
  EXPECT_EQ(item->observerCount(), 0u);
}

// A null maker leaves the player with no peer, but it still keeps the muted flag and the rate:
// play sets the rate to 1 and pause sets it to 0. A seek is accepted and has nothing to forward
// to.
TEST(PlayerTest, WithoutABackendItIsAModelThatRemembersWhatItWasAsked) {
  auto player = Player::create(makeItem(), nullptr);
  EXPECT_EQ(player->peer(), nullptr);
  EXPECT_FALSE(player->isMuted());
  EXPECT_TRUE(player->preventsDisplaySleepDuringVideoPlayback());
  player->setMuted(true);
  player->play();
  EXPECT_EQ(player->rate(), 1);
  player->pause();
  EXPECT_EQ(player->rate(), 0);
  player->seek(MediaTime::zero(), MediaTime::zero(), MediaTime::zero());
  EXPECT_TRUE(player->isMuted());
}

TEST(PlayerTest, ScriptedPlayersRecordCallsAndMoveItems) {
  ScriptedPlayers scripted;
  auto player = Player::create(makeItem(), scripted.maker());
  player->setMuted(true);
  player->play();
  player->seek({1.5}, MediaTime::zero(), MediaTime::zero());
  player->pause();
  EXPECT_EQ(scripted.last(), player);
  // Each call is recorded as text in the order it was made. The seek's three times are printed as
  // numbers, so {1.5} followed by two zeros becomes "seek 1.5 0 0".
  EXPECT_EQ(scripted.calls(*player), (std::vector<std::string>{"muted 1", "play", "seek 1.5 0 0", "pause"}));

  bool failedToEnd = false;
  player->currentItem()->addObserver(PlayerItemEvent::kFailedToPlayToEnd, DispatchQueue::main(), [&] { failedToEnd = true; });
  // Failing the item does two things: it sets kFailed at once, and it posts kFailedToPlayToEnd,
  // which the observer sees only after the drain.
  ScriptedPlayers::fail(*player->currentItem());
  drainMain();
  EXPECT_EQ(player->currentItem()->status(), PlayerItemStatus::kFailed);
  EXPECT_TRUE(failedToEnd);

  // Dropping the test's only reference destroys the player. After that, last() reports null, so
  // ScriptedPlayers does not keep it alive, and the count of players made stays 1.
  player.reset();
  EXPECT_EQ(scripted.last(), nullptr);
  EXPECT_EQ(scripted.createdCount(), 1u);
}

TEST(PlayerLayerTest, ShowsAPlayerOrNothingAndDrawsNoBackground) {
  auto layer = PlayerLayer::create({0, 0, 10, 10});
  EXPECT_EQ(layer->player(), nullptr);
  EXPECT_EQ(layer->videoGravity(), VideoGravity::kResizeAspect);
  layer->setBackgroundColor(Color::calibrated(1, 0, 0));
  // The layer ignores background colours, so the red set above leaves no colour behind.
  EXPECT_FALSE(layer->backgroundColor().has_value());
  auto player = Player::create(makeItem(), nullptr);
  layer->setPlayer(player);
  EXPECT_EQ(layer->player(), player);
  layer->setPlayer(nullptr);
  EXPECT_EQ(layer->player(), nullptr);
}

// Records each window change it is told about.
class WindowWatchingView : public View {
 public:
  // Records true when the view has a window after the move and false when it has none.
  void viewDidMoveToWindow() override { seen.push_back(window() != nullptr); }
  std::vector<bool> seen;
};

TEST(ViewWindowTest, ViewsHearWhenTheyEnterAndLeaveAWindowWithTheirSuperview) {
  auto window = Window::create({0, 0, 100, 100});
  auto content = View::create({0, 0, 100, 100});
  auto parent = View::create();
  auto child = std::make_shared<WindowWatchingView>();
  parent->addSubview(child);
  // Adding the child to a parent that has no window is not a window change, so no notification is
  // sent.
  EXPECT_TRUE(child->seen.empty());  // no window before or after

  window->setContentView(content);
  content->addSubview(parent);  // enters with its superview
  content->addSubview(parent);  // moving within the same window is no change
  parent->removeFromSuperview();
  window->setContentView(parent);  // a content view enters directly
  window->setContentView(nullptr);
  // The four entries come from these steps in turn: entering with the parent, losing the window
  // when the parent is removed, entering as part of the content view, and leaving when the content
  // is cleared. Re-adding the parent inside the same window adds nothing.
  EXPECT_EQ(child->seen, (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace platform
