/*
 * Tests the autoresizing arithmetic on its own through autoresizedFrame, and then inside a view
 * tree, where a superview's new size reaches nested subviews. Other tests cover the tree rules:
 * order, moving between parents, refusing cycles, and a superview being forgotten once it is
 * destroyed. Views can also refuse a background colour, and each view reports its class name.
 */
#include "platform/ui/view.h"

#include <gtest/gtest.h>

#include "platform/ui/text_field.h"

namespace platform {
namespace {

// The width takes the whole horizontal change, and the top and bottom margins share the vertical
// change. The view therefore keeps fixed side margins and stays centred vertically.
constexpr std::uint32_t kFallbackLabelMask = kViewFlexibleWidth | kViewFlexibleTopMargin | kViewFlexibleBottomMargin;

// When several parts are flexible, the change is split between them in proportion to their
// lengths. Worked case: the left margin is 100 and the width is 300, and the superview grows by
// 400, so the margin gains 100 and the width gains 300, giving {200, 0, 600}. For the label, both
// vertical margins are 290 and the height grows by 360, so each margin gains 180 and y becomes
// 470. When every flexible part is zero long, the change is split equally, 50 and 50.
TEST(AutoresizingTest, SpringsAndStruts) {
  const struct {
    const char* name;
    std::uint32_t mask;
    Rect frame;
    Size from, to;
    Rect expected;
  } cases[] = {
      {"fixed keeps its frame", kViewNotSizable, {10, 20, 100, 50}, {400, 300}, {800, 600}, {10, 20, 100, 50}},
      {"flexible width takes the whole change", kViewFlexibleWidth, {10, 0, 100, 50}, {400, 300}, {500, 300},
       {10, 0, 200, 50}},
      {"flexible left margin pins the right edge", kViewFlexibleLeftMargin, {300, 0, 100, 50}, {400, 300},
       {600, 300}, {500, 0, 100, 50}},
      {"flexible right margin pins the left edge", kViewFlexibleRightMargin, {300, 0, 100, 50}, {400, 300},
       {600, 300}, {300, 0, 100, 50}},
      {"both margins keep the view centred", kViewFlexibleLeftMargin | kViewFlexibleRightMargin,
       {100, 0, 200, 50}, {400, 300}, {600, 300}, {200, 0, 200, 50}},
      {"change shared in proportion to lengths", kViewFlexibleLeftMargin | kViewFlexibleWidth, {100, 0, 300, 50},
       {400, 300}, {800, 300}, {200, 0, 600, 50}},
      {"zero-length flexible parts share equally", kViewFlexibleLeftMargin | kViewFlexibleWidth, {0, 0, 0, 0},
       {0, 0}, {100, 100}, {50, 0, 50, 0}},
      {"fill follows the superview", kViewFlexibleWidth | kViewFlexibleHeight, {0, 0, 1280, 720}, {1280, 720},
       {1920, 1080}, {0, 0, 1920, 1080}},
      {"fallback label keeps side margins and stays centred", kFallbackLabelMask, {40, 290, 1200, 140},
       {1280, 720}, {1920, 1080}, {40, 470, 1840, 140}},
      {"shrinking works the same way", kFallbackLabelMask, {40, 470, 1840, 140}, {1920, 1080}, {1280, 720},
       {40, 290, 1200, 140}},
      {"height only on the vertical axis", kViewFlexibleHeight | kViewFlexibleBottomMargin, {0, 100, 50, 100},
       {100, 300}, {100, 600}, {0, 100, 50, 250}},
  };
  // The frame is computed from the old and new superview sizes only; no view objects are involved.
  for (const auto& c : cases) {
    EXPECT_EQ(autoresizedFrame(c.frame, c.mask, c.from, c.to), c.expected) << c.name;
  }
}

TEST(AutoresizingTest, SuperviewResizeReachesNestedSubviews) {
  auto root = View::create({0, 0, 1280, 720});
  auto panel = View::create({0, 0, 1280, 720});
  panel->setAutoresizingMask(kViewFlexibleWidth | kViewFlexibleHeight);
  auto label = TextField::create({40, 290, 1200, 140});
  label->setAutoresizingMask(kFallbackLabelMask);
  root->addSubview(panel);
  panel->addSubview(label);

  // The resize goes down two levels: root resizes panel through panel's fill mask, and panel's
  // change of 640 by 360 then resizes the label.
  root->setFrameSize({1920, 1080});
  EXPECT_EQ(panel->frame(), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(label->frame(), (Rect{40, 470, 1840, 140}));

  // With autoresizing turned off, root's resize no longer reaches the panel, which keeps 1920 by
  // 1080.
  root->setAutoresizesSubviews(false);
  root->setFrameSize({800, 600});
  EXPECT_EQ(panel->frame(), (Rect{0, 0, 1920, 1080}));
}

TEST(ViewTreeTest, SubviewsKeepOrderAndMoveBetweenParents) {
  auto a = View::create();
  auto b = View::create();
  auto first = View::create();
  auto second = View::create();
  a->addSubview(first);
  a->addSubview(second);
  ASSERT_EQ(a->subviews().size(), 2u);
  EXPECT_EQ(a->subviews()[1], second);
  EXPECT_EQ(second->superview(), a);

  // Adding a view to a new parent removes it from its old one, as the sizes of a's list show.
  b->addSubview(first);  // taken from a
  EXPECT_EQ(a->subviews().size(), 1u);
  EXPECT_EQ(first->superview(), b);

  second->removeFromSuperview();
  EXPECT_TRUE(a->subviews().empty());
  EXPECT_EQ(second->superview(), nullptr);
}

TEST(ViewTreeTest, RefusesCycles) {
  auto outer = View::create();
  auto inner = View::create();
  outer->addSubview(inner);
  // addSubview refuses an ancestor, the view itself and null by returning false, and leaves the
  // tree as it was.
  EXPECT_FALSE(inner->addSubview(outer));
  EXPECT_FALSE(outer->addSubview(outer));
  EXPECT_FALSE(outer->addSubview(nullptr));
  EXPECT_EQ(outer->superview(), nullptr);
}

TEST(ViewTreeTest, SubviewOutlivingItsSuperviewForgetsIt) {
  auto child = View::create();
  {
    auto parent = View::create();
    parent->addSubview(child);
  }
  // Once the parent is destroyed, the child reports no superview, so the later removeFromSuperview
  // has nothing to update.
  EXPECT_EQ(child->superview(), nullptr);
  child->removeFromSuperview();  // no dangling parent to touch
}

class RefusingView : public View {
 public:
  // Refusing here makes setBackgroundColor store nothing for this view.
  bool acceptsBackgroundColor() const override { return false; }
};

TEST(ViewTest, BackgroundOnlyWhereAccepted) {
  const auto grey = Color::calibrated(0.051, 0.051, 0.051, 1.0);
  auto plain = View::create();
  plain->setBackgroundColor(grey);
  EXPECT_EQ(plain->backgroundColor(), grey);

  auto refusing = std::make_shared<RefusingView>();
  refusing->setBackgroundColor(grey);
  EXPECT_FALSE(refusing->backgroundColor().has_value());
}

TEST(ViewTest, ClassNames) {
  EXPECT_EQ(View::create()->className(), "View");
  EXPECT_EQ(TextField::create()->className(), "TextField");
}

}  // namespace
}  // namespace platform
