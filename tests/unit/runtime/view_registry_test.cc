/*
 * Tests for the built-in ViewRegistry module. The page mounts views by integer tag with
 * createView, updates them with updateView, unmounts them with removeView and places them with
 * setFrames. For a component name, the registry asks the ViewManager registered under that name
 * for a new view. It passes on only that manager's declared properties, and only when they change.
 * Native views that are also platform views are laid over the host view. Views are released on
 * removeView, on a page reset and on invalidate. RecordingView counts live instances in a static
 * that SetUp resets, so tests can tell when views are freed.
 */
#include "runtime/view_registry.h"

#include <gtest/gtest.h>

#include "platform/ui/view.h"
#include "runtime/page_reset.h"
#include "runtime/view_manager.h"
#include "tests/unit/runtime/runtime_fixture.h"

namespace runtime {
namespace {

using testing::RuntimeFixture;

// Records every property change, in order, and counts live instances.
class RecordingView : public NativeView {
 public:
  // Construction and destruction adjust alive, the count of live views the tests compare against.
  RecordingView() { ++alive; }
  ~RecordingView() override { --alive; }
  // onMain becomes false for good if any property arrives off the main queue.
  void setProperty(const std::string& name, const std::string& value) override {
    onMain = onMain && platform::DispatchQueue::main()->isCurrent();
    log.push_back(name + "=" + value);
  }
  // Logs a reset separately from a set, so a test can tell a cleared property from one set to a
  // value.
  void resetProperty(const std::string& name) override { log.push_back(name + " reset"); }
  std::vector<std::string> log;
  bool onMain = true;
  static inline int alive = 0;
};

// view makes a new RecordingView on every call, so each mount gets its own instance. propertyNames
// limits what reaches the view: an undeclared key such as "other" is dropped.
class TNProbeViewManager : public ViewManager {
 public:
  std::shared_ptr<NativeView> view() override { return std::make_shared<RecordingView>(); }
  std::vector<std::string> propertyNames() const override { return {"src", "fallbackSrc"}; }
};

// A native view that is also a platform view, so the registry lays it over the page.
class PlacedView : public platform::View, public NativeView {
 public:
  // Ignores its properties. TNPlacedViewManager declares none.
  void setProperty(const std::string&, const std::string&) override {}
};

// Declares no properties. describeViewComponents lists it with an empty array.
class TNPlacedViewManager : public ViewManager {
 public:
  std::shared_ptr<NativeView> view() override { return std::make_shared<PlacedView>(); }
  std::vector<std::string> propertyNames() const override { return {}; }
};

class ViewRegistryTest : public RuntimeFixture {
 protected:
  // alive is reset before start, because the static keeps counts from earlier tests. The managers'
  // registered names are the component names the page uses in createView.
  void SetUp() override {
    RecordingView::alive = 0;
    registerModule<TNProbeViewManager>("TNProbe");
    registerModule<TNPlacedViewManager>("TNPlaced");
    start();
  }
  // Casts without checking, so it is used only for tags mounted as TNProbe. A tag with no view
  // gives null, which the tests rely on after removal and reset.
  std::shared_ptr<RecordingView> view(int tag) {
    return std::static_pointer_cast<RecordingView>(live_->viewRegistry()->viewForTag(tag));
  }
};

TEST_F(ViewRegistryTest, ComponentNameIsTheManagersModuleName) {
  auto manager = std::dynamic_pointer_cast<ViewManager>(live_->moduleForName("TNProbe"));
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->componentName(), "TNProbe");
}

// Log traced: createView sets src=a.mp4 and drops "other". The same src again logs nothing, while
// fallbackSrc=b.mp4 logs. src=c.mp4 logs, and the number 3 is not passed on. The first null logs a
// reset and the second null logs nothing. A props value that is not a dictionary changes nothing,
// yet the call still resolves.
TEST_F(ViewRegistryTest, DeclaredPropertiesReachTheViewOnlyWhenTheyChange) {
  resolved(call("ViewRegistry", "createView", Value::array({7, "TNProbe", Value{{"src", "a.mp4"}, {"other", "x"}}})));
  auto mounted = view(7);
  ASSERT_NE(mounted, nullptr);
  resolved(call("ViewRegistry", "updateView", Value::array({7, Value{{"src", "a.mp4"}, {"fallbackSrc", "b.mp4"}}})));
  resolved(call("ViewRegistry", "updateView", Value::array({7, Value{{"src", "c.mp4"}, {"fallbackSrc", 3}}})));
  resolved(call("ViewRegistry", "updateView", Value::array({7, Value{{"fallbackSrc", nullptr}}})));
  resolved(call("ViewRegistry", "updateView", Value::array({7, Value{{"fallbackSrc", nullptr}}})));
  resolved(call("ViewRegistry", "updateView", Value::array({7, "not a dictionary"})));
  EXPECT_EQ(mounted->log, (std::vector<std::string>{"src=a.mp4", "fallbackSrc=b.mp4", "src=c.mp4", "fallbackSrc reset"}));
  EXPECT_TRUE(mounted->onMain);
}

// A tag of 2.0 is taken as the integer 2, and the props argument may be left out. invalidate must
// release the remaining view, possibly later, hence the wait.
TEST_F(ViewRegistryTest, EachMountGetsItsOwnViewReleasedOnUnmount) {
  resolved(call("ViewRegistry", "createView", Value::array({1, "TNProbe", Value::object()})));
  resolved(call("ViewRegistry", "createView", Value::array({2.0, "TNProbe"})));
  EXPECT_EQ(RecordingView::alive, 2);
  EXPECT_NE(view(1), view(2));
  resolved(call("ViewRegistry", "removeView", Value::array({1})));
  EXPECT_EQ(RecordingView::alive, 1);
  EXPECT_EQ(view(1), nullptr);
  live_->invalidate();
  EXPECT_TRUE(tn::testing::runMainUntil([] { return RecordingView::alive == 0; }));
}

// resetPageState drops the views on a later run of the main queue. createView then reuses tag 1
// without E_VIEW_EXISTS. The new view sees only its own props, and the registry holds just one
// view.
TEST_F(ViewRegistryTest, ANewPageMountsItsViewsAfreshUnderTheSameTags) {
  resolved(call("ViewRegistry", "createView", Value::array({1, "TNProbe", Value::object({{"src", "old.mp4"}})})));
  const auto old = view(1);
  resetPageState(*live_);  // a reload: the page's views go with it
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return view(1) == nullptr; }));
  EXPECT_EQ(resolved(call("ViewRegistry", "createView", Value::array({1, "TNProbe", Value::object({{"src", "new.mp4"}})}))),
            nullptr);
  ASSERT_NE(view(1), nullptr);
  EXPECT_NE(view(1), old);
  EXPECT_EQ(view(1)->log, std::vector<std::string>{"src=new.mp4"});
  EXPECT_EQ(live_->viewRegistry()->viewCount(), 1u);
}

// After every case, alive is still 1, so no failed createView leaves a view behind. "Linking"
// names a module that is not a view manager, and a number is not a component name. Both give
// E_UNKNOWN_COMPONENT. A string tag, a fractional tag and a null tag give E_INVALID_TAG.
TEST_F(ViewRegistryTest, BadCallsAreRejected) {
  resolved(call("ViewRegistry", "createView", Value::array({1, "TNProbe", Value::object()})));
  struct Case {
    const char* method;
    Value args;
    const char* code;
  };
  const Case cases[] = {
      {"createView", Value::array({1, "TNProbe", Value::object()}), "E_VIEW_EXISTS"},
      {"createView", Value::array({2, "TNMissing", Value::object()}), "E_UNKNOWN_COMPONENT"},
      {"createView", Value::array({2, "Linking", Value::object()}), "E_UNKNOWN_COMPONENT"},
      {"createView", Value::array({2, 5, Value::object()}), "E_UNKNOWN_COMPONENT"},
      {"createView", Value::array({"2", "TNProbe", Value::object()}), "E_INVALID_TAG"},
      {"createView", Value::array({2.5, "TNProbe", Value::object()}), "E_INVALID_TAG"},
      {"updateView", Value::array({9, Value::object()}), "E_UNKNOWN_VIEW"},
      {"removeView", Value::array({9}), "E_UNKNOWN_VIEW"},
      {"removeView", Value::array({nullptr}), "E_INVALID_TAG"},
  };
  for (const auto& c : cases) EXPECT_EQ(rejected(call("ViewRegistry", c.method, c.args)).code, c.code) << c.args.dump();
  EXPECT_EQ(RecordingView::alive, 1);
}

// Only the TNPlaced view becomes a subview of the host, and it starts with an empty Rect.
// setFrames takes one array of [tag, x, y, width, height] entries. The entry for tag 2 names a
// view that is not a platform view and leaves the placed view alone.
TEST_F(ViewRegistryTest, PlacedViewsLieOverTheHostAtTheFramesThePageSends) {
  auto host = platform::View::create({0, 0, 800, 600});
  live_->viewRegistry()->setHostView(host);
  resolved(call("ViewRegistry", "createView", Value::array({1, "TNPlaced", Value::object()})));
  resolved(call("ViewRegistry", "createView", Value::array({2, "TNProbe", Value::object()})));
  ASSERT_EQ(host->subviews().size(), 1u);  // the probe is no platform view
  auto placed = host->subviews().front();
  EXPECT_EQ(placed->frame(), platform::Rect{});  // out of sight until placed

  resolved(call("ViewRegistry", "setFrames",
                Value::array({Value::array({Value::array({1, 10.5, -40, 320, 180}), Value::array({2, 0, 0, 1, 1})})})));
  EXPECT_EQ(placed->frame(), (platform::Rect{10.5, -40, 320, 180}));

  // What does not describe a mounted view's rectangle places nothing; the rest still applies.
  resolved(call("ViewRegistry", "setFrames",
                Value::array({Value::array({Value::array({9, 0, 0, 5, 5}), Value::array({1, "x", 0, 5, 5}),
                                            Value::array({1, 0, 0, 5}), "junk", Value::array({1, 1e300, 0, 5, 5}),
                                            Value::array({1, 1, 2, -3, 4})})})));
  // The last entry of the batch lands with its width of -3 stored as 0. setFrames with an object
  // instead of an array is rejected outright with E_INVALID_FRAMES.
  EXPECT_EQ(placed->frame(), (platform::Rect{1, 2, 0, 4}));
  EXPECT_EQ(rejected(call("ViewRegistry", "setFrames", Value::array({Value::object()}))).code, "E_INVALID_FRAMES");

  resolved(call("ViewRegistry", "removeView", Value::array({1})));
  // Removing the view also detaches it: the host loses it as a subview, and its superview becomes
  // null.
  EXPECT_TRUE(host->subviews().empty());
  EXPECT_EQ(placed->superview(), nullptr);
}

// A reset removes both placed views from the host on a later run of the main queue, hence the
// wait.
TEST_F(ViewRegistryTest, AReloadTakesThePlacedViewsOffTheHost) {
  auto host = platform::View::create({0, 0, 800, 600});
  live_->viewRegistry()->setHostView(host);
  resolved(call("ViewRegistry", "createView", Value::array({1, "TNPlaced", Value::object()})));
  resolved(call("ViewRegistry", "createView", Value::array({2, "TNPlaced", Value::object()})));
  ASSERT_EQ(host->subviews().size(), 2u);
  resetPageState(*live_);
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return host->subviews().empty(); }));
}

// Lists each view manager by name, with its declared properties in declaration order. TNPlaced
// comes first although TNProbe was registered first. The built-in modules do not appear.
TEST_F(ViewRegistryTest, ThePageLearnsEachComponentAndItsProperties) {
  const Value components = describeViewComponents(*live_);
  EXPECT_EQ(components, (Value::array({Value{{"name", "TNPlaced"}, {"properties", Value::array()}},
                                       Value{{"name", "TNProbe"}, {"properties", Value::array({"src", "fallbackSrc"})}}})));
}

}  // namespace
}  // namespace runtime
