#include "platform/gtk/application.h"

#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/gtk/image_decoder.h"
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

class GtkApplicationPeer : public ApplicationPeer {
 public:
  explicit GtkApplicationPeer(GtkApplication* app) : app_(app ? GTK_APPLICATION(g_object_ref(app)) : nullptr) {}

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
    gtk_show_about_dialog(parent, "program-name", Application::kApplicationName, "logo-icon-name", kApplicationId,
                          nullptr);
  }

 private:
  GObjectPtr<GtkApplication> app_;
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
  // Hidden windows do not end the program; only quitting does.
  g_application_hold(app);
  installPeers(GTK_APPLICATION(app));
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
  Screen::setProvider(makeScreenProvider());
  Image::setDecoder(makeImageDecoder());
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
  Image::setDecoder(nullptr);
  Screen::setProvider(nullptr);
}

int runApplication(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate) {
  auto flags = G_APPLICATION_HANDLES_OPEN;
  if (!sessionBusAvailable()) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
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
