// Right-clicks on the page give an application's context menu: nothing on the background, the
// edit items in a text field, and the page's own menu where the page handles "contextmenu". The
// program lists the items it keeps (its context-menu trace) on standard error.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/webkit/context_menu.h"
#include "tests/e2e/app/open_dialog.h"
#include "tests/e2e/app/page_console.h"
#include "tests/e2e/app/screen_reading.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::PageConsole;
using tn::testing::ProgramRun;
using tn::testing::runCommand;
using tn::testing::TestSession;

class ContextMenuTest : public ::testing::Test {
 protected:
  // A right-click at a fraction of the main window's height, in the middle of its width.
  void rightClickAt(double fraction) {
    const auto at = tn::testing::windowGeometry(window);
    ASSERT_TRUE(at);
    tn::testing::clickAt(at->x + at->width / 2, at->y + static_cast<int>(at->height * fraction), 3);
  }

  TestSession session;
  PageConsole console{session.home() + "/console.txt"};
  std::string window;
};

TEST_F(ContextMenuTest, TheBackgroundHasNoMenuATextFieldHasTheEditItemsAndThePageKeepsItsOwn) {
  session.setEnvironment(runtime::webkit::kContextMenuTraceVariable, "1");
  const std::string program =
      tn::testing::stagedProgramWithBundle(session, "menus", std::string(TN_WEBKIT_FIXTURES) + "/menus/main.jsbundle");
  ProgramRun run(session, program, console.options());
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("TNMenus ready"); }, 30s)) << console.text();
  std::optional<std::string> id;
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return (id = tn::testing::visibleWindowTitled(run.pid(), "TallyNest.AI")).has_value(); }, 10s));
  window = *id;
  ASSERT_TRUE(tn::testing::waitUntilWindowSettles(window, session.home() + "/page", 15s));

  // The page's own menu first: the engine offers none, so nothing is traced for it.
  rightClickAt(0.47);
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("TNMenus own"); }, 10s)) << console.text();

  rightClickAt(0.85);
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("TNContextMenu:"); }, 10s)) << console.text();
  EXPECT_EQ(console.count("TNContextMenu:"), 1u) << console.text();
  EXPECT_TRUE(console.has("TNContextMenu: none")) << console.text();

  rightClickAt(0.15);
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.count("TNContextMenu:") == 2; }, 10s)) << console.text();
  runCommand({"xdotool", "key", "Escape"});
  const std::string text = console.text();
  const auto line = text.substr(text.rfind("TNContextMenu:"));
  const std::string items = line.substr(0, line.find('\n'));
  EXPECT_NE(items.find("Paste"), std::string::npos) << items;
  EXPECT_NE(items.find("Select All"), std::string::npos) << items;
  EXPECT_EQ(items.find("Other"), std::string::npos) << items;
}

}  // namespace
