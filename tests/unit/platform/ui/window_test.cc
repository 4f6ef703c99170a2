/*
 * Tests Window against a scripted screen provider and in-memory user defaults. The areas covered
 * are saving and restoring frames by name, finding a window's screen, fitting a window so that its
 * decorations stay inside an area, centring, sizing the content view, the application's window
 * list, and sheets. Screen::setProvider is global, so the fixture installs it before each test and
 * clears it afterwards. Application::shared() is also process-wide, which is why the window-list
 * tests search the list instead of expecting exact contents.
 */
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include "platform/base/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/text_field.h"

namespace platform {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::setProvider(screens_);
    // The main screen is 1920 by 1080, and its visible frame starts 27 down, which leaves a height
    // of 1053. The second screen sits to its right, from x 1920 to 3200, and all of it is visible.
    screens_->setScreens({Screen{{0, 0, 1920, 1080}, {0, 27, 1920, 1053}},
                          Screen{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}});
  }
  void TearDown() override { Screen::setProvider(nullptr); }

  std::shared_ptr<ScriptedScreenProvider> screens_ = std::make_shared<ScriptedScreenProvider>();
  // Each test gets fresh defaults, so no saved frame carries over from one test to another.
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::inMemory();
};

TEST_F(WindowTest, FrameAutosaveSavesUserChangesAndClose) {
  auto window = Window::create({10, 20, 800, 600});
  window->setUserDefaults(defaults_);
  window->setFrameAutosaveName("Main");
  const auto key = Window::savedFrameKey("Main");
  EXPECT_EQ(key, "WindowFrame Main");
  EXPECT_FALSE(defaults_->get(key).has_value());

  // A frame change by the user is written at once, as the array [x, y, width, height].
  window->frameChangedByUser({30, 40, 1024, 700});
  EXPECT_EQ(window->frame(), (Rect{30, 40, 1024, 700}));
  EXPECT_EQ(defaults_->get(key), nlohmann::json::array({30, 40, 1024, 700}));

  // A frame set by the program is saved when the window closes.
  window->setFrame({0, 27, 1920, 1053});
  window->close();
  EXPECT_EQ(defaults_->get(key), nlohmann::json::array({0, 27, 1920, 1053}));
}

TEST_F(WindowTest, SetFrameUsingNameRestoresOnlyWellFormedFrames) {
  const auto key = Window::savedFrameKey("Main");
  const struct {
    const char* name;
    std::optional<nlohmann::json> saved;
    bool restored;
  } cases[] = {
      {"well formed", nlohmann::json::array({5, 6, 1100, 750}), true},
      {"nothing saved", std::nullopt, false},
      {"removed key", std::nullopt, false},
      {"not an array", nlohmann::json("5 6 1100 750"), false},
      {"too few numbers", nlohmann::json::array({5, 6, 1100}), false},
      {"a string inside", nlohmann::json::array({5, "6", 1100, 750}), false},
      {"zero size", nlohmann::json::array({5, 6, 0, 750}), false},
  };
  for (const auto& c : cases) {
    auto window = Window::create({1, 2, 300, 200});
    window->setUserDefaults(defaults_);
    // A decoy is written first and then replaced or removed. A restored frame can therefore only
    // come from the case's own value, and any value that is rejected leaves the frame at {1, 2,
    // 300, 200}.
    defaults_->set(key, nlohmann::json::array({9, 9, 999, 999}));
    if (c.saved) {
      defaults_->set(key, *c.saved);
    } else {
      defaults_->remove(key);
    }
    EXPECT_EQ(window->setFrameUsingName("Main"), c.restored) << c.name;
    EXPECT_EQ(window->frame(), (c.restored ? Rect{5, 6, 1100, 750} : Rect{1, 2, 300, 200})) << c.name;
  }
}

TEST_F(WindowTest, FitsToTheVisibleFrameOfItsScreen) {
  auto window = Window::create({2000, 100, 400, 300});
  ASSERT_TRUE(window->screen().has_value());
  // The window's x of 2000 falls inside the second screen's range of 1920 to 3200, so that screen
  // is the one returned.
  EXPECT_EQ(window->screen()->frame, (Rect{1920, 0, 1280, 1024}));
  window->setFrame(window->screen()->visibleFrame);
  EXPECT_EQ(window->frame(), (Rect{1920, 0, 1280, 1024}));

  // A zero frame at the origin still lies on the main screen; off every screen there is none.
  EXPECT_EQ(Window::create()->screen(), Screen::main());
  EXPECT_FALSE(Window::create({-5000, -5000, 10, 10})->screen().has_value());

  screens_->setScreens({});
  EXPECT_FALSE(Screen::main().has_value());
  // A window's screen is looked up from the current provider each time, so once the screens are
  // removed the window has none.
  EXPECT_FALSE(window->screen().has_value());
}

// Records the frames the window hands to its peer.
class FramePeer : public WindowPeer {
 public:
  // The peer holds references to the window and the vector, so both must outlive it; here they do,
  // because the window owns the peer and shown lives until the end of the test.
  explicit FramePeer(Window& window, std::vector<Rect>& shown) : window_(window), shown_(shown) {}
  void frameChanged() override { shown_.push_back(window_.frame()); }
  void contentViewChanged() override {}
  void appearanceChanged() override {}
  void orderFront(bool) override {}
  void orderOut() override {}
  void sheetParentChanged() override {}
  void released() override {}

 private:
  Window& window_;
  std::vector<Rect>& shown_;
};

TEST_F(WindowTest, AFittedWindowKeepsItsDecorationsInsideTheArea) {
  const Rect area{0, 27, 1920, 1053};
  const Insets titleBar{24, 1, 1, 1};
  auto window = Window::create();
  std::vector<Rect> shown;
  window->setPeer(std::make_unique<FramePeer>(*window, shown));

  // Fitted before the windowing system has said what it adds: the frame is the area.
  window->fitTo(area);
  EXPECT_EQ(window->frame(), area);
  EXPECT_EQ(window->decoratedFrame(), area);

  // Then the title bar and borders become known: the window shrinks into the area, and its peer
  // shows the new frame.
  window->decorationsChanged(titleBar);
  // The insets are 24 at the top and 1 on each of the other sides. Applied to the area {0, 27,
  // 1920, 1053}, they give x 0+1, y 27+24, width 1920-2 and height 1053-25, so the frame is {1,
  // 51, 1918, 1028}.
  EXPECT_EQ(window->frame(), (Rect{1, 51, 1918, 1028}));
  EXPECT_EQ(window->decoratedFrame(), area);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), window->frame());

  // Fitting again with the decorations known takes them off at once.
  window->fitTo({1920, 0, 1280, 1024});
  EXPECT_EQ(window->decoratedFrame(), (Rect{1920, 0, 1280, 1024}));

  // Decorations too large for the area leave an empty frame, never a negative size.
  window->fitTo({0, 0, 1, 20});
  // A 1 by 20 area minus 2 across and 25 down would give a negative size, so both sides stop at
  // zero.
  EXPECT_EQ(window->frame().size(), (Size{0, 0}));
}

TEST_F(WindowTest, AFrameSetOtherwiseEndsTheFit) {
  const Insets titleBar{24, 1, 1, 1};
  struct Case {
    const char* what;
    void (*change)(Window&);
  } cases[] = {
      {"set by the program", [](Window& w) { w.setFrame({100, 100, 800, 600}); }},
      {"changed by the user", [](Window& w) { w.frameChangedByUser({100, 100, 800, 600}); }},
  };
  for (const auto& c : cases) {
    auto window = Window::create();
    window->fitTo({0, 27, 1920, 1053});
    c.change(*window);
    window->decorationsChanged(titleBar);
    EXPECT_EQ(window->frame(), (Rect{100, 100, 800, 600})) << c.what;
    // Once the fit has ended, the decorations grow outwards around the frame that was kept:
    // {100-1, 100-24, 800+2, 600+25} gives {99, 76, 802, 625}.
    EXPECT_EQ(window->decoratedFrame(), (Rect{99, 76, 802, 625})) << c.what;
  }
}

TEST_F(WindowTest, CenterCentresTheDecoratedWindow) {
  auto window = Window::create({0, 0, 1000, 500});
  window->decorationsChanged({30, 0, 0, 0});
  window->center();
  // The decorated size is 1000 by 530, centred in the visible frame {0, 27, 1920, 1053}. That
  // gives x (1920-1000)/2 = 460 and y 27 + (1053-530)/2 = 288.5, which ends up at 288.
  EXPECT_EQ(window->decoratedFrame(), (Rect{460, 288, 1000, 530}));
}

TEST_F(WindowTest, CenterUsesTheVisibleFrame) {
  auto window = Window::create({0, 0, 1000, 500});
  window->center();
  // With no decorations the height is 500, so y is 27 + 553/2 = 303.5, which ends up at 303.
  EXPECT_EQ(window->frame(), (Rect{460, 303, 1000, 500}));
}

TEST_F(WindowTest, ContentViewFollowsTheFrame) {
  auto window = Window::create({0, 0, 1280, 720});
  auto root = View::create({0, 0, 10, 10});
  window->setContentView(root);
  // Setting the content view resizes it to the window's whole size, at the origin.
  EXPECT_EQ(root->frame(), (Rect{0, 0, 1280, 720}));

  auto label = TextField::create({40, 290, 1200, 140});
  label->setAutoresizingMask(kViewFlexibleWidth | kViewFlexibleTopMargin | kViewFlexibleBottomMargin);
  root->addSubview(label);
  EXPECT_EQ(root->window(), window);
  EXPECT_EQ(label->window(), window);

  window->frameChangedByUser({0, 0, 1920, 1080});
  EXPECT_EQ(root->frame(), (Rect{0, 0, 1920, 1080}));
  // The user's resize reaches the content view, and through its autoresizing mask the label too:
  // the width grows by 640, and the vertical margins take 180 each.
  EXPECT_EQ(label->frame(), (Rect{40, 470, 1840, 140}));
}

TEST_F(WindowTest, ViewControllerSizesAZeroWindowToItsView) {
  auto window = Window::create();
  auto controller = ViewController::create();
  auto root = View::create();
  root->setFrame({0, 0, 1280, 720});
  controller->setView(root);
  window->setContentViewController(controller);
  EXPECT_EQ(window->contentView(), root);
  // A window with a zero frame takes its size from the controller's view.
  EXPECT_EQ(window->frame().size(), (Size{1280, 720}));

  window->setFrame(window->screen()->visibleFrame);
  // The root follows the window's new size but stays at the origin.
  EXPECT_EQ(root->frame(), (Rect{0, 0, 1920, 1053}));
}

TEST_F(WindowTest, CloseHidesAndReleasedWhenClosedDecidesTheWindowList) {
  auto& app = Application::shared();
  auto kept = Window::create({0, 0, 100, 100});
  // Without this setting, close removes the window from the application's list, as the released
  // window shows below.
  kept->setReleasedWhenClosed(false);
  kept->makeKeyAndOrderFront();
  EXPECT_TRUE(kept->isVisible());
  EXPECT_TRUE(kept->isKeyWindow());

  kept->close();
  EXPECT_FALSE(kept->isVisible());
  EXPECT_FALSE(kept->isKeyWindow());
  auto listed = app.windows();
  // Closing hides the window and takes its key status, but a window that is not released stays
  // listed and can be shown again.
  EXPECT_NE(std::find(listed.begin(), listed.end(), kept), listed.end());

  kept->orderFront();
  EXPECT_TRUE(kept->isVisible());

  auto released = Window::create({0, 0, 100, 100});
  released->orderFront();
  released->close();
  listed = app.windows();
  EXPECT_EQ(std::find(listed.begin(), listed.end(), released), listed.end());
}

TEST_F(WindowTest, WindowListIsInCreationOrderAndWeak) {
  auto first = Window::create();
  auto second = Window::create();
  {
    auto gone = Window::create();
  }
  auto listed = Application::shared().windows();
  ASSERT_GE(listed.size(), 2u);
  // The window destroyed in the block above is not between first and second, so the list does not
  // keep windows alive and stays in creation order.
  EXPECT_EQ(listed[listed.size() - 2], first);
  EXPECT_EQ(listed.back(), second);
}

TEST_F(WindowTest, EndSheetDetachesOnlyThatSheet) {
  auto parent = Window::create({0, 0, 800, 600});
  auto loading = Window::create({0, 0, 200, 100});
  loading->setIdentifier("loading");
  auto other = Window::create({0, 0, 200, 100});
  std::optional<long> loadingCode;
  ASSERT_TRUE(parent->beginSheet(loading, [&](long code) { loadingCode = code; }));
  ASSERT_TRUE(parent->beginSheet(other));
  // A window that is already a sheet cannot be added again, and a window cannot be its own sheet;
  // both attempts return false.
  EXPECT_FALSE(parent->beginSheet(other));   // already a sheet
  EXPECT_FALSE(parent->beginSheet(parent));  // not its own sheet
  EXPECT_TRUE(loading->isVisible());
  EXPECT_EQ(loading->sheetParent(), parent);

  for (const auto& sheet : parent->sheets()) {
    if (sheet->identifier() != "loading") continue;
    // The code reaches this sheet's completion handler, and only this sheet is detached; "other"
    // stays attached.
    EXPECT_TRUE(parent->endSheet(*sheet, -1001));
    sheet->orderOut();
    sheet->close();
  }
  EXPECT_EQ(loadingCode, -1001);
  EXPECT_EQ(parent->sheets(), std::vector<std::shared_ptr<Window>>{other});
  EXPECT_EQ(loading->sheetParent(), nullptr);
  EXPECT_FALSE(loading->isVisible());
  // A window that is no longer a sheet cannot be ended again.
  EXPECT_FALSE(parent->endSheet(*loading));
}

}  // namespace
}  // namespace platform
