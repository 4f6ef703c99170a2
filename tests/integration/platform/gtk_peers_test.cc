/*
 * Integration tests that run the GTK peers of the platform UI layer against a real display and
 * check the GTK objects behind the model: windows, views, text fields, menus and their actions and
 * accelerators, the theme, the about dialog and the application icon. One GtkApplication,
 * registered and given its peers in SetUpTestSuite, is shared by every test. Each test drives
 * model objects such as Window, TextField, Menu and Application, then reads back the widgets,
 * actions and menu models the peers made. It often pumps the main loop with runMainUntil until GTK
 * has mapped or allocated them. main points the user cache at a temporary folder and initialises
 * GTK before any test runs.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/base/glib_ptr.h"
#include "platform/gtk/application.h"
#include "platform/gtk/image_decoder.h"
#include "platform/gtk/menu_peer.h"
#include "platform/gtk/text_field_content.h"
#include "platform/gtk/view_peer.h"
#include "platform/gtk/window_peer.h"
#include "platform/ui/application.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace platform::gtk {
namespace {

using tn::testing::runMainUntil;

// One registered GtkApplication for the whole run, with the GTK peers installed.
class GtkPeersTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The application is registered but never run, so the tests
  // turn the main loop themselves. G_APPLICATION_NON_UNIQUE keeps registration from looking for
  // another running instance.
  static void SetUpTestSuite() {
    app_ = gtk_application_new("ai.tallynest.PeerTests", G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    // The ternary covers a failed registration that left error unset, so the message never
    // dereferences null.
    ASSERT_TRUE(g_application_register(G_APPLICATION(app_), nullptr, &error)) << (error ? error->message : "");
    installPeers(app_);
  }
  static void TearDownTestSuite() {
    // Undoes SetUpTestSuite in reverse order: the peers go before the last reference to the
    // application they were installed on.
    removePeers();
    g_clear_object(&app_);
  }

  // Builds a window that stays alive after close(), because setReleasedWhenClosed(false), so a
  // test can close it and still hold it. It waits until GTK has mapped it. EXPECT is used because
  // ASSERT cannot sit in a function that returns a value.
  static std::shared_ptr<Window> shownWindow(Rect frame) {
    auto window = Window::create(frame);
    window->setReleasedWhenClosed(false);
    window->setContentView(View::create());
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(runMainUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(gtkWindowFor(*window))); }));
    return window;
  }

  // Shared by all tests in the suite; set in SetUpTestSuite and cleared in TearDownTestSuite.
  static GtkApplication* app_;
};

GtkApplication* GtkPeersTest::app_ = nullptr;

TEST_F(GtkPeersTest, ScreenProviderReportsTheDisplay) {
  auto main = Screen::main();
  ASSERT_TRUE(main.has_value());
  // The expected frame is the size of the display the tests run on. The visible frame must lie
  // wholly inside it, which is what an intersection equal to visibleFrame shows.
  EXPECT_EQ(main->frame, (Rect{0, 0, 1920, 1080}));
  EXPECT_FALSE(isEmpty(main->visibleFrame));
  EXPECT_EQ(intersection(main->frame, main->visibleFrame), main->visibleFrame);
}

TEST_F(GtkPeersTest, WindowShowsAtTheModelSizeAndContentFollows) {
  auto window = shownWindow({0, 0, 1100, 760});
  GtkWindow* gtkWindow = gtkWindowFor(*window);
  ASSERT_NE(gtkWindow, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(gtkWindow)));
  int width = 0, height = 0;
  // The default size is read before any allocation, so it mirrors the model frame passed to
  // shownWindow.
  gtk_window_get_default_size(gtkWindow, &width, &height);
  EXPECT_EQ(width, 1100);
  EXPECT_EQ(height, 760);
  // The content view takes what GTK gives it inside the window.
  auto content = window->contentView();
  // The content view's frame changes only after GTK allocates the window, hence the main-loop
  // pumping rather than a direct check.
  EXPECT_TRUE(runMainUntil([&] { return content->frame().width == 1100; }));
  EXPECT_EQ(gtk_window_get_child(gtkWindow), widgetForView(*content));

  // The program resizes the window; the GTK window and the content view follow.
  window->setFrame({0, 0, 1300, 800});
  EXPECT_TRUE(runMainUntil([&] { return content->frame().width == 1300; }));
  window->close();
}

TEST_F(GtkPeersTest, UserResizeReachesTheModel) {
  auto window = shownWindow({0, 0, 1100, 760});
  // The size GTK records when the user drags the window's edge.
  gtk_window_set_default_size(gtkWindowFor(*window), 1200, 780);
  // Checked with no main-loop turn after the GTK call, so the model must report the new default
  // size at once.
  EXPECT_EQ(window->frame().size(), (Size{1200, 780}));
  window->close();
}

TEST_F(GtkPeersTest, MinimumSizeHolds) {
  auto window = shownWindow({0, 0, 1100, 760});
  window->setMinSize({1024, 700});
  // Asks for less than the minimum. The GTK widget and the content view must still come out at
  // least 1024 by 700.
  window->setFrame({0, 0, 400, 300});
  GtkWidget* widget = GTK_WIDGET(gtkWindowFor(*window));
  EXPECT_TRUE(runMainUntil([&] { return gtk_widget_get_width(widget) >= 1024 && gtk_widget_get_height(widget) >= 700; }));
  EXPECT_TRUE(runMainUntil([&] { return window->contentView()->frame().width >= 1024; }));
  window->close();
}

TEST_F(GtkPeersTest, CloseHidesAndReopenShowsTheSameGtkWindow) {
  auto window = shownWindow({0, 0, 1100, 760});
  GtkWindow* before = gtkWindowFor(*window);
  gtk_window_close(before);  // as the title bar's close button does
  // The model turns invisible at once, but GTK unmaps the widget only on a later turn of the loop.
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(runMainUntil([&] { return !gtk_widget_get_mapped(GTK_WIDGET(before)); }));
  // Closing hides the GTK window without destroying it; the peer keeps the same GtkWindow pointer
  // for the reopen below.
  EXPECT_EQ(gtkWindowFor(*window), before);

  window->makeKeyAndOrderFront();
  EXPECT_TRUE(runMainUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(before)); }));
  EXPECT_EQ(gtkWindowFor(*window), before);
  // The reopened window keeps the frame it had before the user closed it.
  EXPECT_EQ(window->frame().size(), (Size{1100, 760}));
  window->close();
}

TEST_F(GtkPeersTest, WindowAppearanceReachesGtk) {
  auto window = shownWindow({0, 0, 1100, 760});
  window->setTitle("TallyNest.AI");
  EXPECT_STREQ(gtk_window_get_title(gtkWindowFor(*window)), "TallyNest.AI");
  window->close();
}

TEST_F(GtkPeersTest, TextFieldShowsItsTextAtItsFrame) {
  auto window = shownWindow({0, 0, 1280, 720});
  auto field = TextField::create({40, 290, 1200, 140});
  // Text with line breaks; together with the wrap check below, the label must show every line.
  field->setStringValue("TN-BUILD\n\nJS failed to load");
  field->setFont(Font::boldSystemFont(18));
  field->setAlignment(TextAlignment::Center);
  field->setTextColor(Color::calibrated(0.831, 0.659, 0.263, 1.0));
  field->setEditable(false);
  window->contentView()->addSubview(field);

  GtkWidget* label = contentWidget(*field);
  ASSERT_TRUE(GTK_IS_LABEL(label));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "TN-BUILD\n\nJS failed to load");
  EXPECT_EQ(gtk_label_get_justify(GTK_LABEL(label)), GTK_JUSTIFY_CENTER);
  EXPECT_TRUE(gtk_label_get_wrap(GTK_LABEL(label)));
  GtkWidget* fieldWidget = widgetForView(*field);
  EXPECT_EQ(gtk_widget_get_parent(fieldWidget), widgetForView(*window->contentView()));
  // The width reaches 1200 only after allocation, so the check waits for both mapping and size.
  EXPECT_TRUE(runMainUntil([&] { return gtk_widget_get_mapped(label) && gtk_widget_get_width(fieldWidget) == 1200; }));

  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(fieldWidget, widgetForView(*window->contentView()), &bounds));
  // Bounds are relative to the content view, so origin x 40 and height 140 come straight from the
  // field's frame {40, 290, 1200, 140}.
  EXPECT_EQ(bounds.origin.x, 40);
  EXPECT_EQ(bounds.size.height, 140);

  field->setStringValue("second message");
  // The same label is updated in place and synchronously; no new widget is made.
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "second message");
  field->removeFromSuperview();
  // Removing the field from its superview unparents its widget.
  EXPECT_EQ(gtk_widget_get_parent(fieldWidget), nullptr);
  window->close();
}

TEST_F(GtkPeersTest, ContentWidgetLiesBeneathSubviewsAndFillsTheView) {
  auto window = shownWindow({0, 0, 1280, 720});
  auto root = window->contentView();
  auto overlay = View::create({10, 10, 100, 100});
  root->addSubview(overlay);
  GtkWidget* page = gtk_label_new("page");
  // The page goes in as the container's first child, so the overlay subview, still last, lies
  // above it.
  setContentWidget(*root, page);

  GtkWidget* container = widgetForView(*root);
  EXPECT_EQ(gtk_widget_get_first_child(container), page);
  EXPECT_EQ(gtk_widget_get_last_child(container), widgetForView(*overlay));
  EXPECT_TRUE(runMainUntil([&] { return gtk_widget_get_width(page) == gtk_widget_get_width(container) &&
                                        gtk_widget_get_width(container) > 0; }));
  // Clearing the content widget takes the page out, leaving the overlay as the first child.
  setContentWidget(*root, nullptr);
  EXPECT_EQ(gtk_widget_get_first_child(container), widgetForView(*overlay));
  window->close();
}

TEST_F(GtkPeersTest, MenuActionRunsWithTheItemAsSender) {
  auto bar = Application::makeStandardMainMenu();
  Application::shared().setMainMenu(bar);
  ASSERT_NE(menuModelFor(*bar), nullptr);
  EXPECT_EQ(gtk_application_get_menubar(app_), menuModelFor(*bar));

  auto file = bar->itemWithTitle("File")->submenu();
  MenuItem* sender = nullptr;
  auto upload = MenuItem::create("Upload Statement", [&](MenuItem& item) { sender = &item; }, "I");
  upload->setKeyEquivalentModifierMask(kModifierCommand | kModifierShift);
  // Added after setMainMenu, so the test shows that the bar's peer picks up later changes to a
  // submenu.
  file->addItem(upload);  // after the bar is installed: the peer must follow

  const std::string name = actionNameFor(*bar, *upload);
  ASSERT_FALSE(name.empty());
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(app_), name.c_str());
  ASSERT_NE(action, nullptr);
  g_action_activate(action, nullptr);
  // The callback stores the item it was given; it must be the very item added, not a copy.
  EXPECT_EQ(sender, upload.get());

  gchar** accels = gtk_application_get_accels_for_action(app_, ("app." + name).c_str());
  ASSERT_NE(accels, nullptr);
  ASSERT_NE(accels[0], nullptr);
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accels[0], &key, &mods);
  // An uppercase "I" means Shift, and Command maps to Control, so the parsed accelerator is i with
  // Control and Shift.
  EXPECT_EQ(key, guint(GDK_KEY_i));
  EXPECT_EQ(mods, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  g_strfreev(accels);

  // A removed item takes its action with it.
  file->removeItem(*upload);
  // Looked up by the saved name, because the item no longer has an action to name.
  EXPECT_EQ(g_action_map_lookup_action(G_ACTION_MAP(app_), name.c_str()), nullptr);
}

// A menu bar with one menu holding one item that counts its activations.
std::shared_ptr<Menu> countingBar(const std::string& title, int& activations) {
  auto bar = Menu::create();
  auto top = MenuItem::create(title);
  auto menu = Menu::create(title);
  // activations is captured by reference, so the caller's counter must outlive the bar and its
  // item.
  menu->addItem(MenuItem::create(title + " Item", [&activations](MenuItem&) { ++activations; }));
  top->setSubmenu(menu);
  bar->addItem(top);
  return bar;
}

// Activates the item's action as a click in the menu bar would; false when the action is gone.
bool activate(GtkApplication* app, const Menu& bar, const std::string& title) {
  // Expects the shape countingBar builds: a top item titled title whose submenu holds an item
  // titled title + " Item".
  const auto item = bar.itemWithTitle(title)->submenu()->itemWithTitle(title + " Item");
  const std::string name = actionNameFor(bar, *item);
  // An empty name means the peer gave the item no action, which counts as gone.
  GAction* action = name.empty() ? nullptr : g_action_map_lookup_action(G_ACTION_MAP(app), name.c_str());
  if (!action) return false;
  g_action_activate(action, nullptr);
  return true;
}

TEST_F(GtkPeersTest, AReplacedMenuBarLeavesTheNewBarsActionsAlive) {
  int firstRuns = 0, secondRuns = 0, directRuns = 0;
  auto first = countingBar("First", firstRuns);
  auto second = countingBar("Second", secondRuns);

  Application::shared().setMainMenu(first);
  // Peers installed again over a live bar: the bar's new peer is made before its old one goes.
  installPeers(app_);
  EXPECT_TRUE(activate(app_, *first, "First"));
  EXPECT_EQ(firstRuns, 1);

  Application::shared().setMainMenu(second);
  EXPECT_EQ(gtk_application_get_menubar(app_), menuModelFor(*second));
  EXPECT_TRUE(activate(app_, *second, "Second"));
  EXPECT_EQ(secondRuns, 1);
  // Once the bar is replaced, the first bar's actions are gone from the application.
  EXPECT_FALSE(activate(app_, *first, "First"));

  // Two peers alive at once, the older one released last.
  auto direct = countingBar("Direct", directRuns);
  auto older = makeMenuBarPeer(*first, app_);
  direct->setPeer(makeMenuBarPeer(*direct, app_));
  // The older peer is released after the newer one is installed; this must remove neither the
  // direct bar's actions nor its menubar.
  older.reset();
  EXPECT_TRUE(activate(app_, *direct, "Direct"));
  EXPECT_EQ(directRuns, 1);
  EXPECT_EQ(gtk_application_get_menubar(app_), menuModelFor(*direct));
  direct->setPeer(nullptr);
  // Leaves no main menu behind for later tests.
  Application::shared().setMainMenu(nullptr);
}

// The colour GTK computed for a widget.
GdkRGBA computedColor(GtkWidget* widget) {
  GdkRGBA color{};
#if GTK_CHECK_VERSION(4, 10, 0)
  // GTK 4.10 and later read the colour from the widget; older versions go through its style
  // context.
  gtk_widget_get_color(widget, &color);
#else
  gtk_style_context_get_color(gtk_widget_get_style_context(widget), &color);
#endif
  return color;
}

// GTK "parsing-error" handler; data is the std::vector<std::string> the test passed, and each
// error is stored as "section: message".
void recordParsingError(GtkCssProvider*, GtkCssSection* section, GError* error, gpointer data) {
  platform::GCharPtr where(gtk_css_section_to_string(section));
  static_cast<std::vector<std::string>*>(data)->push_back(std::string(where.get()) + ": " + error->message);
}

// Puts the C library's locale back as it was when the scope ends.
class LocaleRestorer {
 public:
  // setlocale with nullptr only queries. The result is copied because a later setlocale call may
  // overwrite the returned buffer.
  LocaleRestorer() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleRestorer() { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  const std::string saved_;
};

TEST_F(GtkPeersTest, TextFieldStyleAppliesInACommaDecimalLocale) {
  LocaleRestorer restorer;
  // de_DE writes decimals with a comma, so 21.5 formatted through the C locale would come out as
  // "21,5", which CSS cannot parse. The parsing-error handler and the computed values below would
  // catch that.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale is not installed";

  auto field = TextField::create({40, 290, 1200, 140});
  field->setStringValue("JS failed to load");
  field->setFont(Font::boldSystemFont(18));
  field->setTextColor(Color::calibrated(0.831, 0.659, 0.263, 1.0));
  TextFieldContent content(*field);
  std::vector<std::string> errors;
  ASSERT_NE(content.style().provider(), nullptr);
  // Connected after the first parse, so the new font and colour below force a parse that the
  // handler sees.
  const gulong handler =
      g_signal_connect(content.style().provider(), "parsing-error", G_CALLBACK(recordParsingError), &errors);
  // A second colour and size, so the sheet is parsed again with the handler connected.
  field->setFont(Font::boldSystemFont(21.5));
  field->setTextColor(Color::calibrated(0.051, 0.051, 0.071, 0.5));
  content.update();

  EXPECT_EQ(errors, std::vector<std::string>{});

  // What GTK made of the sheet, once the label is on screen and styled.
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), content.label());
  gtk_window_present(GTK_WINDOW(window));
  EXPECT_TRUE(runMainUntil([&] { return gtk_widget_get_mapped(content.label()); }));
  const GdkRGBA color = computedColor(content.label());
  // Green is not checked. A tolerance of 0.002 is about half of 1/255 (0.0039), so it allows for
  // rounding to 8-bit channels.
  EXPECT_NEAR(color.red, 0.051, 0.002);
  EXPECT_NEAR(color.blue, 0.071, 0.002);
  EXPECT_NEAR(color.alpha, 0.5, 0.002);
  const PangoFontDescription* font = pango_context_get_font_description(gtk_widget_get_pango_context(content.label()));
  ASSERT_NE(font, nullptr);
  // Pango sizes are in PANGO_SCALE units, 1024 per point, so 21.5 pt reads as 22016 and divides
  // back to 21.5.
  EXPECT_NEAR(double(pango_font_description_get_size(font)) / PANGO_SCALE, 21.5, 0.01);
  EXPECT_EQ(pango_font_description_get_weight(font), PANGO_WEIGHT_BOLD);
  gtk_window_destroy(GTK_WINDOW(window));

  // Disconnected before errors goes out of scope, since the handler holds a pointer to it.
  g_signal_handler_disconnect(content.style().provider(), handler);
}

TEST_F(GtkPeersTest, AcceleratorsMapCommandToControl) {
  const struct {
    const char* key;
    std::uint64_t mask;
    guint keyval;
    GdkModifierType mods;
  } cases[] = {
      {"q", kModifierCommand, GDK_KEY_q, GDK_CONTROL_MASK},
      {",", kModifierCommand, GDK_KEY_comma, GDK_CONTROL_MASK},
      {"I", kModifierCommand, GDK_KEY_i, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
      {"n", kModifierCommand | kModifierShift, GDK_KEY_n, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
  };
  for (const auto& c : cases) {
    // An item with an empty action and only a key equivalent. An uppercase key such as "I" adds
    // Shift on its own; "n" gets Shift only from the mask.
    auto item = MenuItem::create("x", {}, c.key);
    item->setKeyEquivalentModifierMask(c.mask);
    guint key = 0;
    GdkModifierType mods{};
    ASSERT_TRUE(gtk_accelerator_parse(acceleratorFor(*item).c_str(), &key, &mods)) << c.key;
    EXPECT_EQ(key, c.keyval) << c.key;
    EXPECT_EQ(mods, c.mods) << c.key;
  }
  // An item with no key equivalent yields an empty accelerator.
  EXPECT_EQ(acceleratorFor(*MenuItem::create("Log Out")), "");
}

// The accelerator bound to the item's action, or "" when none is bound.
std::string boundAccelerator(GtkApplication* app, const Menu& bar, const MenuItem& item) {
  gchar** accels = gtk_application_get_accels_for_action(app, ("app." + actionNameFor(bar, item)).c_str());
  // The first bound accelerator or "". g_strfreev accepts a null array, so freeing is
  // unconditional.
  std::string first = accels && accels[0] ? accels[0] : "";
  g_strfreev(accels);
  return first;
}

// The "accel" attribute of the entry titled title in the bar's menu model, searched in depth.
std::string shownAccelerator(GMenuModel* model, const std::string& title) {
  // Depth-first over sections and submenus; the first entry whose label matches and which has an
  // "accel" attribute wins. A match without that attribute does not end the search.
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* label = nullptr;
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label)) {
      const bool match = title == label;
      g_free(label);
      gchar* accel = nullptr;
      if (match && g_menu_model_get_item_attribute(model, i, "accel", "s", &accel)) {
        std::string shown = accel;
        g_free(accel);
        return shown;
      }
    }
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
      // The link is returned as a new reference, which GObjectPtr releases; null links are
      // skipped.
      if (GObjectPtr<GMenuModel> child{g_menu_model_get_item_link(model, i, link)}) {
        if (auto shown = shownAccelerator(child.get(), title); !shown.empty()) return shown;
      }
    }
  }
  return {};
}

TEST_F(GtkPeersTest, EditingKeysAreShownButLeftToTheFocusedWidget) {
  auto bar = Application::makeStandardMainMenu();
  Application::shared().setMainMenu(bar);
  const struct {
    const char* menu;
    const char* title;
    // Copy, Redo and Select All show a key in the menu without binding it as an application
    // accelerator. Quit and Minimize are bound but carry no "accel" attribute in the model.
    const char* bound;  // "" when the key goes to the focused widget first
    const char* shown;
  } cases[] = {
      {"Edit", "Copy", "", "<Control>c"},
      {"Edit", "Redo", "", "<Shift><Control>z"},
      {"Edit", "Select All", "", "<Control>a"},
      {"TallyNest.AI", "Quit TallyNest.AI", "<Control>q", ""},
      {"Window", "Minimize", "<Control>m", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto item = bar->itemWithTitle(c.menu)->submenu()->itemWithTitle(c.title);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(boundAccelerator(app_, *bar, *item), c.bound);
    EXPECT_EQ(shownAccelerator(menuModelFor(*bar), c.title), c.shown);
  }
}

TEST_F(GtkPeersTest, AnEditItemRunsTheFocusedWidgetsEditingAction) {
  auto window = shownWindow({0, 0, 400, 300});
  GtkWidget* content = widgetForView(*window->contentView());
  // A stand-in for a text widget: the same action group and name GTK's own text widgets answer.
  int copies = 0;
  GObjectPtr<GSimpleActionGroup> group(g_simple_action_group_new());
  GObjectPtr<GSimpleAction> copy(g_simple_action_new("copy", nullptr));
  g_signal_connect(copy.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     ++*static_cast<int*>(data);
                   }),
                   &copies);
  g_action_map_add_action(G_ACTION_MAP(group.get()), G_ACTION(copy.get()));
  // Inserted under the prefix "clipboard", the action is reachable as "clipboard.copy" from the
  // focused content widget.
  gtk_widget_insert_action_group(content, "clipboard", G_ACTION_GROUP(group.get()));
  gtk_widget_set_focusable(content, TRUE);
  ASSERT_TRUE(gtk_widget_grab_focus(content));

  auto bar = Application::makeStandardMainMenu();
  Application::shared().setMainMenu(bar);
  // The Copy item must reach the focused widget's "clipboard.copy" and run it exactly once.
  EXPECT_TRUE(bar->itemWithTitle("Edit")->submenu()->itemWithTitle("Copy")->performAction());
  EXPECT_EQ(copies, 1);
  // A command the focused widget does not take changes nothing.
  EXPECT_TRUE(bar->itemWithTitle("Edit")->submenu()->itemWithTitle("Paste")->performAction());
  EXPECT_EQ(copies, 1);
  // Takes the group away again so the window is closed without it.
  gtk_widget_insert_action_group(content, "clipboard", nullptr);
  window->close();
}

TEST_F(GtkPeersTest, WindowsGuardTheDebuggerKeysAheadOfTheirContent) {
  auto window = shownWindow({0, 0, 400, 300});
  // The returned list model is owned by the caller, so GObjectPtr releases it.
  GObjectPtr<GListModel> controllers(gtk_widget_observe_controllers(GTK_WIDGET(gtkWindowFor(*window))));
  int guards = 0;
  for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
    GObjectPtr<GtkEventController> controller(GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers.get(), i)));
    if (g_strcmp0(gtk_event_controller_get_name(controller.get()), "tn-inspector-guard") != 0) continue;
    ++guards;
    // Capture phase lets the window see the keys before any of its content widgets.
    EXPECT_EQ(gtk_event_controller_get_propagation_phase(controller.get()), GTK_PHASE_CAPTURE);
  }
  EXPECT_EQ(guards, 1);
  window->close();
}

TEST_F(GtkPeersTest, TheDebuggerKeysRunTheirMenuCommandOnceOrNothing) {
  int imports = 0;
  auto bar = countingBar("File", imports);
  auto item = bar->itemAt(0)->submenu()->itemAt(0);
  // With the mask countingBar leaves, the uppercase key makes this Ctrl+Shift+I.
  item->setKeyEquivalent("I");  // Ctrl+Shift+I
  Application::shared().setMainMenu(bar);

  auto window = shownWindow({0, 0, 400, 300});
  window->setTitle("tn-debugger-keys-test");
  std::string found;
  ASSERT_TRUE(runMainUntil([&] {
    // Real key events need the window's X id; the anchored title finds only this window, and the
    // first output line is taken as the id.
    found = tn::testing::runCommand({"xdotool", "search", "--name", "^tn-debugger-keys-test$"});
    return !found.empty();
  })) << "the test window is not on the display";
  const std::string id = found.substr(0, found.find('\n'));
  // Counted before the keys are sent, so any window they open shows up as an extra toplevel.
  const guint windowsBefore = g_list_model_get_n_items(gtk_window_get_toplevels());

  tn::testing::runCommand({"xdotool", "windowfocus", "--sync", id});
  tn::testing::runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+shift+i"});
  EXPECT_TRUE(runMainUntil([&] { return imports > 0; }));
  // Ctrl+Shift+D is bound to nothing here, and must open nothing either.
  tn::testing::runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+shift+d"});
  // A fixed wait, because this check is for something that must not happen.
  tn::testing::runMainFor(std::chrono::milliseconds(500));
  EXPECT_EQ(imports, 1);
  EXPECT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), windowsBefore);
  window->close();
}

TEST_F(GtkPeersTest, TheThemeTakesItsDarkVariant) {
  gboolean dark = FALSE;
  // Read from the default settings, which the peers are expected to have set when installed.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
}

TEST_F(GtkPeersTest, TheAboutDialogCarriesTheVersionAndBuildOfTheInfoKeys) {
  GCharPtr folder(g_dir_make_tmp("tn-about-XXXXXX", nullptr));
  ASSERT_NE(folder, nullptr);
  const std::string info = std::string(folder.get()) + "/Info.json";
  ASSERT_TRUE(g_file_set_contents(info.c_str(), R"({"CFBundleShortVersionString": "2.3.0", "CFBundleVersion": "417"})",
                                  -1, nullptr));
  Bundle::setMain(Bundle::atPath(folder.get()));
  Application::shared().orderFrontStandardAboutPanel();
  // The main bundle is reset straight after the panel is ordered front, so the dialog's text must
  // already be taken at that call.
  Bundle::setMain(nullptr);

  GtkAboutDialog* about = nullptr;
  ASSERT_TRUE(runMainUntil([&] {
    // gtk_window_get_toplevels does not hand over a reference, so one is taken for GObjectPtr to
    // drop.
    GObjectPtr<GListModel> toplevels(G_LIST_MODEL(g_object_ref(gtk_window_get_toplevels())));
    for (guint i = 0; i < g_list_model_get_n_items(toplevels.get()) && !about; ++i) {
      GObjectPtr<GObject> window(G_OBJECT(g_list_model_get_item(toplevels.get(), i)));
      if (GTK_IS_ABOUT_DIALOG(window.get())) about = GTK_ABOUT_DIALOG(window.get());
    }
    return about != nullptr;
  }));
  EXPECT_STREQ(gtk_about_dialog_get_program_name(about), "TallyNest.AI");
  EXPECT_STREQ(gtk_about_dialog_get_version(about), "2.3.0 (417)");
  // Hidden rather than destroyed, and only after its fields are read.
  gtk_widget_set_visible(GTK_WIDGET(about), FALSE);
  std::filesystem::remove_all(folder.get());
}

TEST_F(GtkPeersTest, TheIcnsIconDecodesAndBecomesTheWindowIcon) {
  const auto decoder = makeImageDecoder();
  auto icon = Image::fromFile(TN_SOURCE_DIR "/resources/AppIcon.icns", decoder.get());
  ASSERT_TRUE(icon.has_value());
  ASSERT_TRUE(icon->size().has_value());
  EXPECT_GT(icon->size()->width, 0);

  // A file that is not an image does not load with a decoder.
  EXPECT_FALSE(Image::fromFile(TN_SOURCE_DIR "/resources/Info.json.in", decoder.get()).has_value());

  Application::shared().setApplicationIconImage(icon);
  // Setting the icon names it after the application id in both the default window icon and the
  // display's icon theme.
  EXPECT_STREQ(gtk_window_get_default_icon_name(), kApplicationId);
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
  EXPECT_TRUE(gtk_icon_theme_has_icon(theme, kApplicationId));
}

}  // namespace
}  // namespace platform::gtk

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (as the build does to register them) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // The application icon is written below the user's cache directory; keep it out of the real one.
  platform::GCharPtr cache(g_dir_make_tmp("tn-gtk-peers-XXXXXX", nullptr));
  // Set before gtk_init_check so GTK and the GL drivers take this folder as their cache from the
  // start.
  if (cache) g_setenv("XDG_CACHE_HOME", cache.get(), TRUE);
  if (!gtk_init_check()) {
    std::fprintf(stderr, "These tests need a display.\n");
    // Without a display every test would fail, so the run stops with status 1 instead.
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  if (cache) {
    // GL drivers keep their shader caches there too.
    std::error_code ignored;
    // Errors are ignored so that a failed cleanup never changes the tests' exit status.
    std::filesystem::remove_all(cache.get(), ignored);
  }
  return status;
}
