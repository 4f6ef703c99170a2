// Panels are answered later, on the main queue: what arrives while one is open waits its turn.
#include <deque>
#include <string>
#include <utility>

#include "platform/base/dispatch_queue.h"
#include "tests/support/main_loop.h"
#include "tests/unit/modules/file_exchange/file_exchange_fixture.h"

namespace {

using namespace std::chrono_literals;
using runtime::Value;
using tn::testing::TempFolder;

// Keeps each panel open until the test answers it, as a person would.
class HeldPresenter : public platform::PanelPresenter {
 public:
  // Each shown panel waits here with its completion until answer() runs it, oldest first.
  struct Open {
    platform::PanelSettings settings;
    Completion done;
  };
  std::deque<Open> open;
  // Counts every show, answered or not, while open holds only the panels still unanswered.
  std::size_t shownCount = 0;

  void answer(platform::PanelResult result) {
    ASSERT_FALSE(open.empty());
    // The completion is moved out and its entry popped before it runs, so a completion that leads
    // to the next panel being shown adds to a queue whose front is already gone.
    auto done = std::move(open.front().done);
    open.pop_front();
    done(std::move(result));
  }

 protected:
  void show(const platform::PanelSettings& settings, Completion done) override {
    ++shownCount;
    open.push_back(Open{settings, std::move(done)});
  }
};

class PanelQueueTest : public tn::testing::FileExchangeFixture {
 protected:
  void SetUp() override { startWith(held_); }

  // An OK result carrying the file URL of path, as a real panel would return.
  platform::PanelResult chosen(const std::string& path) { return platform::PanelResult::ok(platform::URL::fileURLWithPath(path)); }

  std::shared_ptr<HeldPresenter> held_ = std::make_shared<HeldPresenter>();
};

TEST_F(PanelQueueTest, CallsWhileAPanelIsOpenWaitAndEachGetsItsOwnAnswer) {
  const auto first = pick(Value{{"allowedExtensions", {"pdf"}}});
  // The save's data is valid, so it goes on to wait for a panel.
  const auto second = save(Value{{"base64Data", "YQ=="}, {"extension", "txt"}});
  // The save asks for its panel once its data is checked, off the main thread.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return held_->shownCount == 1 && held_->waitingCount() == 1; }));
  const auto third = pick(Value::object());
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return held_->waitingCount() == 2; }));
  // A menu command's event reaches the page while the panel is open.
  live_->enqueueJSCall(runtime::kDeviceEventEmitterModule, runtime::kDeviceEventEmitterEmit, Value::array({"TNExportRequested", {{"format", "csv"}}}));
  // The main loop runs for a while so that any extra panel or early settlement would have time to
  // appear.
  tn::testing::runMainFor(50ms);
  EXPECT_EQ(held_->shownCount, 1u) << "panels never stack";
  EXPECT_FALSE(transport_->settlement(first));
  EXPECT_FALSE(transport_->settlement(second));
  EXPECT_FALSE(transport_->functionCalls().empty()) << "the event was not held back by the panel";
  EXPECT_TRUE(held_->isPresenting());
  EXPECT_EQ(held_->waitingCount(), 2u);

  // Answering the first panel settles the pick and lets the save, next in call order, show its
  // panel.
  held_->answer(chosen(folder_.file("Statement.pdf")));
  EXPECT_EQ(resolved(first)["name"], "Statement.pdf");
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return held_->shownCount == 2; }));
  EXPECT_EQ(held_->open.front().settings.kind, platform::PanelSettings::Kind::Save);
  EXPECT_FALSE(transport_->settlement(third));

  held_->answer(chosen(folder_.file("notes.txt")));
  EXPECT_EQ(resolved(second)["path"], folder_.file("notes.txt"));
  // The save wrote its decoded data to the chosen file.
  EXPECT_EQ(TempFolder::read(folder_.file("notes.txt")), "a");

  ASSERT_TRUE(tn::testing::runMainUntil([&] { return held_->shownCount == 3; }));
  held_->answer(platform::PanelResult::cancelled());
  EXPECT_EQ(resolved(third), nullptr);
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return !held_->isPresenting(); }));
}

TEST_F(PanelQueueTest, TheAnswerSettlesLaterOnTheMainQueueAndOnlyOnce) {
  const auto id = pick(Value::object());
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return held_->shownCount == 1; }));
  // The completion is copied, not moved, so the test can call it a second time.
  auto done = held_->open.front().done;
  done(chosen(folder_.file("a.csv")));
  // Settlement is posted to the main queue, so it has not happened by the time the completion
  // returns.
  EXPECT_FALSE(transport_->settlement(id)) << "settled inside the answer";
  done(platform::PanelResult::cancelled());  // a second answer is ignored
  EXPECT_EQ(resolved(id)["type"], "text/csv");
}

TEST_F(PanelQueueTest, ACompletionThatThrowsDoesNotStopTheNextPanel) {
  // A panel presented directly with a completion that throws; the pick queued behind it must still
  // get its own panel.
  held_->present(platform::PanelSettings::openPanel(), [](platform::PanelResult) { throw std::runtime_error("boom"); });
  const auto id = pick(Value::object());
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return held_->shownCount == 1; }));
  held_->answer(platform::PanelResult::cancelled());
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return held_->shownCount == 2; }));
  held_->answer(platform::PanelResult::cancelled());
  EXPECT_EQ(resolved(id), nullptr);
}

}  // namespace
