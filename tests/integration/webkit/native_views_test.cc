// Native views over a real page: the element's box becomes the view's frame in the root view's
// layer of native views, many layout changes in one turn cross once, and removing the element
// takes the view away.
#include <gtest/gtest.h>

#include "platform/ui/view.h"
#include "runtime/view_manager.h"
#include "runtime/webkit/root_view.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/support/main_loop.h"

namespace runtime::webkit::testing {
namespace {

// Counts the frame changes its view is told about.
class CountingPeer : public platform::ViewPeer {
 public:
  explicit CountingPeer(int& count) : count_(count) {}
  void frameChanged() override { ++count_; }
  void subviewsChanged() override {}
  void appearanceChanged() override {}

 private:
  int& count_;
};

class PlacedView : public platform::View, public NativeView {
 public:
  void setProperty(const std::string&, const std::string&) override {}
};

class TNPlacedViewManager : public ViewManager {
 public:
  static constexpr const char* kModuleName = "TNPlacedView";
  std::shared_ptr<NativeView> view() override { return std::make_shared<PlacedView>(); }
  std::vector<std::string> propertyNames() const override { return {"label"}; }
};

class NativeViewsTest : public PageTest {
 protected:
  NativeViewsTest() { registry_.add(describeModule<TNPlacedViewManager>(TNPlacedViewManager::kModuleName)); }

  void SetUp() override {
    PageTest::SetUp();
    start(fixtureFolder("basic"));
    // The fixture has rendered: the page's own document is in place.
    ASSERT_TRUE(tn::testing::runMainUntil([&] {
      const auto rendered = inPage("return document.getElementById('greeting') !== null;");
      return rendered && *rendered == true;
    }));
  }

  std::shared_ptr<platform::View> placed() const {
    const auto& layer = root_->nativeViewsLayer();
    return layer && !layer->subviews().empty() ? layer->subviews().front() : nullptr;
  }
};

TEST_F(NativeViewsTest, TheElementsBoxBecomesTheViewsFrameAndLayoutChangesCrossOncePerFrame) {
  ASSERT_TRUE(inPage("const e = document.createElement('tn-placed-view'); e.id = 'placed';"
                     "e.style.cssText = 'position: absolute; left: 10px; top: 20px; width: 30px; height: 40px';"
                     "document.body.appendChild(e); return true;"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return placed() && placed()->frame() == platform::Rect{10, 20, 30, 40}; }));
  // The layer of native views lies first in the root view, beneath anything added later.
  EXPECT_EQ(root_->subviews().front(), root_->nativeViewsLayer());

  int frameChanges = 0;
  placed()->setPeer(std::make_unique<CountingPeer>(frameChanges));
  // Twenty layouts in one turn: only where the box ends up crosses.
  ASSERT_TRUE(inPage("const e = document.getElementById('placed');"
                     "for (let i = 1; i <= 20; i++) { e.style.left = (10 + i) + 'px'; e.getBoundingClientRect(); }"
                     "return true;"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return placed()->frame() == platform::Rect{30, 20, 30, 40}; }));
  tn::testing::runMainFor(std::chrono::milliseconds(300));
  EXPECT_EQ(frameChanges, 1);

  ASSERT_TRUE(inPage("document.getElementById('placed').remove(); return true;"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return placed() == nullptr; }));
}

TEST_F(NativeViewsTest, ScrollingMovesTheViewWithItsElement) {
  ASSERT_TRUE(inPage("document.body.style.height = '4000px';"
                     "const e = document.createElement('tn-placed-view');"
                     "e.style.cssText = 'position: absolute; left: 0; top: 300px; width: 50px; height: 50px';"
                     "document.body.appendChild(e); return true;"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return placed() && placed()->frame().y == 300; }));
  ASSERT_TRUE(inPage("window.scrollTo(0, 120); return true;"));
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return placed()->frame().y == 180; }));
}

}  // namespace
}  // namespace runtime::webkit::testing
