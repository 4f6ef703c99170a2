#include "platform/gtk/application.h"

#include <string>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/base/glib_ptr.h"
#include "platform/gtk/gl_probe.h"
#include "platform/gtk/image_decoder.h"
#include "platform/gtk/media_player_peer.h"
#include "platform/gtk/menu_peer.h"
#include "platform/gtk/screen_provider.h"
#include "platform/gtk/signal_connection.h"
#include "platform/gtk/window_peer.h"
#include "platform/ui/window.h"

namespace platform::gtk {
namespace {

class GtkPeerFactory : public PeerFactory {
 public:
  explicit GtkPeerFactory(GtkApplication* app) : app_(app ? GTK_APPLICATION(g_object_ref(app)) : nullptr) {}
  std::unique_ptr<WindowPeer> makeWindowPeer(Window& window) override {
    return platform::gtk::makeWindowPeer(window, app_.get());
  }

 private:
  GObjectPtr<GtkApplication> app_;
};

// GTK binds Ctrl+Shift+I and Ctrl+Shift+D on every window to its interactive debugger, unless
// the user's settings turn that off. Ahead of everything else in the window, these keys run the
// menu command bound to them, if any, and otherwise do nothing. Main thread.
gboolean onInspectorKey(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state, gpointer) {
  const auto modifiers = state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) return FALSE;
  const guint key = gdk_keyval_to_lower(keyval);
  if (key != GDK_KEY_i && key != GDK_KEY_d) return FALSE;
  GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  if (GtkApplication* app = gtk_window_get_application(GTK_WINDOW(window))) {
    GCharPtr accel(gtk_accelerator_name(key, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    gchar** actions = gtk_application_get_actions_for_accel(app, accel.get());
    if (actions && actions[0]) gtk_widget_activate_action(window, actions[0], nullptr);
    g_strfreev(actions);
  }
  return TRUE;
}

constexpr const char* kInspectorGuardKey = "tn-inspector-guard";

void guardInspectorKeys(GtkWindow* window) {
  if (g_object_get_data(G_OBJECT(window), kInspectorGuardKey)) return;
  g_object_set_data(G_OBJECT(window), kInspectorGuardKey, GINT_TO_POINTER(1));
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_static_name(keys, "tn-inspector-guard");
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(onInspectorKey), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

void onWindowAdded(GtkApplication*, GtkWindow* window, gpointer) { guardInspectorKeys(window); }

// "1.4.0 (7)": the version and build from the information keys; "" when neither is there.
std::string bundleVersionText() {
  auto text = [](const char* key) {
    auto value = Bundle::main()->infoValue(key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
  };
  const std::string version = text("CFBundleShortVersionString");
  const std::string build = text("CFBundleVersion");
  if (build.empty()) return version;
  return version.empty() ? "(" + build + ")" : version + " (" + build + ")";
}

class GtkApplicationPeer : public ApplicationPeer {
 public:
  explicit GtkApplicationPeer(GtkApplication* app) : app_(app ? GTK_APPLICATION(g_object_ref(app)) : nullptr) {
    if (!app_) return;
    windowAdded_ = g_signal_connect(app_.get(), "window-added", G_CALLBACK(onWindowAdded), nullptr);
    for (GList* it = gtk_application_get_windows(app_.get()); it; it = it->next) guardInspectorKeys(GTK_WINDOW(it->data));
  }

  ~GtkApplicationPeer() override {
    if (app_ && windowAdded_) g_signal_handler_disconnect(app_.get(), windowAdded_);
  }

  void activate() override {
    if (auto window = Application::shared().keyWindow()) {
      if (GtkWindow* gtkWindow = gtkWindowFor(*window); gtkWindow && window->isVisible()) {
        gtk_window_present(gtkWindow);
      }
    }
  }

  void terminate() override {
    if (app_) g_application_quit(G_APPLICATION(app_.get()));
  }

  void mainMenuChanged() override {
    if (!app_) return;
    const auto& menu = Application::shared().mainMenu();
    if (!menu) {
      gtk_application_set_menubar(app_.get(), nullptr);
      return;
    }
    menu->setPeer(makeMenuBarPeer(*menu, app_.get()));
  }

  void applicationIconChanged() override {
    if (const auto& image = Application::shared().applicationIconImage()) installApplicationIcon(*image, kApplicationId);
  }

  void showAboutPanel() override {
    GtkWindow* parent = nullptr;
    if (auto window = Application::shared().keyWindow()) parent = gtkWindowFor(*window);
    const std::string version = bundleVersionText();
    gtk_show_about_dialog(parent, "program-name", Application::kApplicationName, "logo-icon-name", kApplicationId,
                          "version", version.empty() ? nullptr : version.c_str(), nullptr);
  }

  void performEditingCommand(EditingCommand command) override {
    auto window = Application::shared().keyWindow();
    GtkWindow* gtkWindow = window ? gtkWindowFor(*window) : nullptr;
    if (!gtkWindow) return;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(gtkWindow));
    const std::string action = editingActionName(command);
    gtk_widget_activate_action(focus ? focus : GTK_WIDGET(gtkWindow), action.c_str(), nullptr);
  }

  void miniaturize(Window& window) override {
    if (GtkWindow* gtkWindow = gtkWindowFor(window)) gtk_window_minimize(gtkWindow);
  }

 private:
  GObjectPtr<GtkApplication> app_;
  gulong windowAdded_ = 0;
};

// What the GApplication signal handlers share for one run.
struct LaunchState {
  std::shared_ptr<ApplicationDelegate> delegate;
  bool launched = false;

  void launch() {
    if (launched) return;
    launched = true;
    if (delegate) delegate->applicationDidFinishLaunching();
  }
};

bool sessionBusAvailable() {
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  GErrorPtr owned(error);
  return bus != nullptr;
}

void onStartup(GApplication* app, gpointer data) {
  if (!SignalConnection::lock<LaunchState>(data)) return;
  // How to draw is settled before any window is realised: a realised window keeps its renderer.
  applyRenderingChoice(gdk_display_get_default());
  // Hidden windows do not end the program; only quitting does.
  g_application_hold(app);
  installPeers(GTK_APPLICATION(app));
  // Only the instance that stays starts the media backend; a second launch that hands its URL
  // over and ends has no use for it.
  warmUpMediaBackend();
}

void onActivate(GApplication*, gpointer data) {
  auto state = SignalConnection::lock<LaunchState>(data);
  if (!state) return;
  if (!state->launched) {
    state->launch();
    return;
  }
  if (state->delegate) state->delegate->applicationShouldHandleReopen(Application::shared().hasVisibleWindows());
}

void onOpen(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
  auto state = SignalConnection::lock<LaunchState>(data);
  if (!state) return;
  state->launch();
  std::vector<URL> urls;
  for (gint i = 0; i < count; ++i) {
    GCharPtr uri(g_file_get_uri(files[i]));
    if (!uri) continue;
    if (auto url = URL::parse(uri.get())) urls.push_back(std::move(*url));
  }
  if (!urls.empty() && state->delegate) state->delegate->applicationOpenURLs(urls);
}

// The main loop has ended (Quit, or the session ending the program): the delegate releases what
// it holds while the main context can still run its teardown.
void onShutdown(GApplication*, gpointer data) {
  if (!SignalConnection::lock<LaunchState>(data)) return;
  Application::shared().notifyWillTerminate();
  // The peers go while the application is still registered: a menu bar taken down after
  // g_application_run has returned meets an unregistered application.
  removePeers();
}

}  // namespace

void installPeers(GtkApplication* app) {
  // The shell's background is near-black, so the menu bar and dialogs take the theme's dark
  // variant, whose light text stays legible on it.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  Screen::setProvider(makeScreenProvider());
  auto& application = Application::shared();
  application.setPeerFactory(std::make_shared<GtkPeerFactory>(app));
  application.setPeer(std::make_unique<GtkApplicationPeer>(app));
  for (const auto& window : application.windows()) {
    if (!window->peer()) window->setPeer(makeWindowPeer(*window, app));
  }
}

void removePeers() {
  auto& application = Application::shared();
  application.setPeerFactory(nullptr);
  application.setPeer(nullptr);
  for (const auto& window : application.windows()) window->setPeer(nullptr);
  Screen::setProvider(nullptr);
}

int runApplication(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate, bool separateInstance) {
  // First, while this is the only thread: what can be chosen without opening the display is
  // chosen now, so that GTK opens it without GL when nothing would use GL.
  chooseRenderingBeforeDisplay();
  auto flags = G_APPLICATION_HANDLES_OPEN;
  if (separateInstance || !sessionBusAvailable()) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  GObjectPtr<GtkApplication> app(gtk_application_new(kApplicationId, flags));

  Application::shared().setDelegate(delegate);
  auto state = std::make_shared<LaunchState>();
  state->delegate = std::move(delegate);
  SignalConnection startup = SignalConnection::connect(app.get(), "startup", G_CALLBACK(onStartup), std::weak_ptr(state));
  SignalConnection activate =
      SignalConnection::connect(app.get(), "activate", G_CALLBACK(onActivate), std::weak_ptr(state));
  SignalConnection open = SignalConnection::connect(app.get(), "open", G_CALLBACK(onOpen), std::weak_ptr(state));
  SignalConnection shutdown =
      SignalConnection::connect(app.get(), "shutdown", G_CALLBACK(onShutdown), std::weak_ptr(state));

  // The program has no options of its own, so GApplication sees none either. What the desktop
  // passes for a URL handler (Exec=tallynest %u) is a bare URI: those reach the running instance
  // as an open, which is how a sign-in redirect or a link arrives.
  std::vector<char*> arguments{argc > 0 ? argv[0] : const_cast<char*>("tallynest")};
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-' && g_uri_is_valid(argv[i], G_URI_FLAGS_NONE, nullptr)) arguments.push_back(argv[i]);
  }
  arguments.push_back(nullptr);
  const int status = g_application_run(G_APPLICATION(app.get()), static_cast<int>(arguments.size()) - 1, arguments.data());
  removePeers();
  return status;
}

}  // namespace platform::gtk
