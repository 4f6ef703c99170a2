// The Edit menu's commands as the page's web view answers them: the same widget actions GTK's
// text widgets take, run as the engine's editing commands on the focused field of the page.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "runtime/notifications.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/support/main_loop.h"

namespace runtime::webkit::testing {
namespace {

// Each test starts on the basic fixture with a focused input whose id is figure and whose value is
// the seven characters 1234.56.
class EditingCommandsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    start(fixtureFolder("basic"));
    ASSERT_NE(waitFor(kBundleDidLoadNotification), nullptr);
    ASSERT_EQ(inPage("const field = document.createElement('input'); field.id = 'figure';"
                     "field.value = '1234.56'; document.body.appendChild(field); field.focus();"
                     "return document.activeElement === field;"),
              Value(true));
  }

  // Activates a named action on the web view widget; the result only says GTK found and ran the
  // action, not that the page changed.
  bool run(const char* action) {
    return gtk_widget_activate_action(GTK_WIDGET(root_->webView()), action, nullptr) != FALSE;
  }

  // The engine applies editing commands asynchronously, so this polls the page until the condition
  // holds.
  bool pageReaches(const std::string& condition) {
    return tn::testing::runMainUntil([&] { return inPage("return " + condition + ";") == Value(true); });
  }
};

TEST_F(EditingCommandsTest, SelectCutUndoAndPasteActOnTheFocusedField) {
  const std::string field = "document.getElementById('figure')";
  ASSERT_TRUE(run("selection.select-all"));
  // selectionEnd 7 is the full length of 1234.56.
  EXPECT_TRUE(pageReaches(field + ".selectionStart === 0 && " + field + ".selectionEnd === 7"));

  ASSERT_TRUE(run("clipboard.cut"));
  EXPECT_TRUE(pageReaches(field + ".value === ''"));

  ASSERT_TRUE(run("text.undo"));
  EXPECT_TRUE(pageReaches(field + ".value === '1234.56'"));

  ASSERT_TRUE(run("text.redo"));
  EXPECT_TRUE(pageReaches(field + ".value === ''"));

  // Redo cut the text again, so the clipboard holds 1234.56 and pasting restores it.
  ASSERT_TRUE(run("clipboard.paste"));
  EXPECT_TRUE(pageReaches(field + ".value === '1234.56'"));

  ASSERT_TRUE(run("selection.select-all"));
  ASSERT_TRUE(run("clipboard.copy"));
  // Copying the whole value and pasting over it leaves the same value.
  ASSERT_TRUE(run("clipboard.paste"));
  EXPECT_TRUE(pageReaches(field + ".value === '1234.56'")) << "pasting over the selection replaces it";
}

}  // namespace
}  // namespace runtime::webkit::testing
