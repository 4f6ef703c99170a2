/*
 * Shows open and save panels as GTK file choosers and turns each answer into one PanelResult.
 * FileChooserPresenter::show wraps the settings and completion in a Showing. It probes the session
 * bus for a file-chooser portal once and keeps the answer, then showChooser builds a portal-backed
 * native chooser or GTK's own dialog. The response handler rejects open-panel picks the allowed
 * types refuse, and answered maps the rest to a result. A save whose held name hits an existing
 * file goes through confirmReplace, which finishes the Showing or reopens the chooser. Ownership
 * of the Showing moves from step to step, and a handler that has given it up ignores later
 * responses.
 */
#include "platform/gtk/file_chooser_presenter.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/base/file_manager.h"
#include "platform/base/glib_ptr.h"
#include "platform/gtk/window_peer.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

namespace platform::gtk {

namespace {

// After this many milliseconds without a reply the probe's call fails, which counts as no portal.
constexpr int kPortalProbeTimeoutMs = 2000;
constexpr const char* kCancelLabel = "_Cancel";
constexpr const char* kReplaceTitle = "Replace Existing File";
constexpr const char* kRefusedTypeTitle = "File Type Not Accepted";
// GTK's own chooser opens at this size, large enough to browse a folder.
constexpr int kDialogWidth = 860;
constexpr int kDialogHeight = 560;

// Prefers the key window's GTK window, then the first application window that has one; null when
// neither exists.
GtkWindow* mainGtkWindow() {
  auto& app = Application::shared();
  if (auto key = app.keyWindow()) {
    if (auto* window = gtkWindowFor(*key)) return window;
  }
  for (const auto& window : app.windows()) {
    if (auto* gtkWindow = gtkWindowFor(*window)) return gtkWindow;
  }
  return nullptr;
}

// One chooser on screen and what its answer goes to. Owned by the response handler's user data.
struct Showing {
  // Keeps the presenter alive for as long as a chooser or question is on screen.
  std::shared_ptr<FileChooserPresenter> presenter;
  PanelSettings settings;
  PanelPresenter::Completion done;
  GObject* chooser = nullptr;  // a GtkFileChooserNative or a GtkFileChooserDialog, owned
  // Picks how dismiss releases the chooser: a native chooser is a plain object this code holds a
  // reference to, and a dialog is a window.
  bool native = false;
};

void showChooser(std::unique_ptr<Showing> showing, bool usePortal);

void dismiss(Showing& showing) {
  // Clearing chooser below makes a second dismiss do nothing.
  if (!showing.chooser) return;
  if (showing.native) {
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(showing.chooser));
    g_object_unref(showing.chooser);
  } else {
    gtk_window_destroy(GTK_WINDOW(showing.chooser));
  }
  showing.chooser = nullptr;
}

// The panel's types as the person reads them: their extensions, "pdf, csv".
std::string allowedTypesText(const PanelSettings& settings) {
  // Types with extensions "pdf" and "csv" give "pdf, csv"; an empty type list gives "".
  std::string text;
  for (const auto& type : settings.allowedContentTypes) {
    text += (text.empty() ? "" : ", ") + type.preferredFilenameExtension();
  }
  return text;
}

// Asks whether to replace the existing file at path; answers into showing.
void confirmReplace(std::unique_ptr<Showing> showing, const std::string& path, bool usePortal) {
  // For "/tmp/out/report.pdf" the question names "report.pdf" and the detail names the folder
  // "out".
  GCharPtr name(g_path_get_basename(path.c_str()));
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr folderName(g_path_get_basename(folder.get()));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog = gtk_message_dialog_new(mainGtkWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "A file named \u201c%s\u201d already exists. Do you want to replace it?",
                                             name.get());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "The file already exists in \u201c%s\u201d. Replacing it will overwrite "
                                           "its contents.",
                                           folderName.get());
  gtk_dialog_add_button(GTK_DIALOG(dialog), kCancelLabel, GTK_RESPONSE_CANCEL);
  GtkWidget* replace = gtk_dialog_add_button(GTK_DIALOG(dialog), "_Replace", GTK_RESPONSE_ACCEPT);
  gtk_widget_add_css_class(replace, "destructive-action");
  // Cancel is the default, so pressing Enter does not overwrite the file.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_title(GTK_WINDOW(dialog), kReplaceTitle);

  struct Asking {
    std::unique_ptr<Showing> showing;
    std::string path;
    bool usePortal;
  };
  // Asking carries the Showing while the question is open; the destroy-notify deletes it when the
  // handler goes with the dialog.
  auto* asking = new Asking{std::move(showing), path, usePortal};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkWidget* widget, int response, gpointer data) {
        auto* asking = static_cast<Asking*>(data);
        // Everything needed is taken out of asking first, because destroying the dialog frees it.
        std::unique_ptr<Showing> showing = std::move(asking->showing);
        const std::string path = asking->path;
        const bool usePortal = asking->usePortal;
        gtk_window_destroy(GTK_WINDOW(widget));  // frees asking through the destroy-notify
        if (!showing) return;
        if (response == GTK_RESPONSE_ACCEPT) {
          auto url = URL::fileURLWithPath(path);
          return showing->done(PanelResult::ok(std::move(url)));
        }
        // Declined: back to the chooser, in that folder, with the name that was held.
        GCharPtr folder(g_path_get_dirname(path.c_str()));
        GCharPtr name(g_path_get_basename(path.c_str()));
        // The reopened chooser starts in the held path's folder with its name, not with what was
        // first typed.
        showing->settings.directory = folder.get();
        showing->settings.nameFieldStringValue = name.get();
        showChooser(std::move(showing), usePortal);
      }),
      asking, [](gpointer data, GClosure*) { delete static_cast<Asking*>(data); }, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

void answered(std::unique_ptr<Showing> showing, int response, bool usePortal) {
  GFile* chosen = nullptr;
  // The file is read before dismiss, which destroys the chooser it comes from.
  if (response == GTK_RESPONSE_ACCEPT) chosen = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(showing->chooser));
  GObjectPtr<GFile> file(chosen);
  dismiss(*showing);
  if (response != GTK_RESPONSE_ACCEPT) return showing->done(PanelResult::cancelled());
  // An accepted answer with no file still completes as ok, with no URL.
  if (!file) return showing->done(PanelResult::ok(std::nullopt));

  GCharPtr path(g_file_get_path(file.get()));
  // A file with no local path, such as one on a remote location, is answered with its URI when
  // that parses.
  if (!path) {
    GCharPtr uri(g_file_get_uri(file.get()));
    return showing->done(PanelResult::ok(uri ? URL::parse(uri.get()) : std::nullopt));
  }
  if (showing->settings.kind == PanelSettings::Kind::Open) {
    return showing->done(PanelResult::ok(URL::fileURLWithPath(path.get())));
  }
  // The chooser asked about replacing the name as typed; a name it never saw is asked here.
  const std::string held = savePathHeldToAllowedType(showing->settings, path.get());
  // When held equals the chosen path, the chooser has already asked. Otherwise an existing file at
  // held is asked about here, and the answer ends in confirmReplace.
  if (held != path.get() && FileManager::defaultManager().exists(held)) {
    return confirmReplace(std::move(showing), held, usePortal);
  }
  showing->done(PanelResult::ok(URL::fileURLWithPath(held)));
}

// The name of the first chosen file that the open panel's types do not accept. The chooser's
// filter governs only what it lists: a path typed into its location field can name any file.
std::optional<std::string> refusedChoice(const Showing& showing) {
  // Save panels and open panels with no allowed types accept every name.
  if (showing.settings.kind != PanelSettings::Kind::Open || showing.settings.allowedContentTypes.empty()) return std::nullopt;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GObjectPtr<GListModel> files(gtk_file_chooser_get_files(GTK_FILE_CHOOSER(showing.chooser)));
  G_GNUC_END_IGNORE_DEPRECATIONS
  const guint count = files ? g_list_model_get_n_items(files.get()) : 0;
  for (guint i = 0; i < count; ++i) {
    // The model hands out a new reference to each item, which the pointer takes over.
    GObjectPtr<GFile> file(G_FILE(g_list_model_get_item(files.get(), i)));
    GCharPtr name(g_file_get_basename(file.get()));
    if (name && !showing.settings.acceptsFileName(name.get())) return std::string(name.get());
  }
  return std::nullopt;
}

// Says over the chooser, which stays open, why the file cannot be chosen.
void explainRefusedChoice(const Showing& showing, const std::string& name) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(showing.chooser), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_OK, "\u201c%s\u201d cannot be chosen here.", name.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "Choose a file of one of these types: %s.",
                                           allowedTypesText(showing.settings).c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_title(GTK_WINDOW(dialog), kRefusedTypeTitle);
  // Any response closes the warning and leaves the chooser as it was.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

GtkFileChooserAction actionFor(const PanelSettings& settings) {
  // Save always gets SAVE. Directories without files give SELECT_FOLDER. Files and directories
  // together still open as OPEN.
  if (settings.kind == PanelSettings::Kind::Save) return GTK_FILE_CHOOSER_ACTION_SAVE;
  if (settings.canChooseDirectories && !settings.canChooseFiles) return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

void configure(GtkFileChooser* chooser, const PanelSettings& settings) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_file_chooser_set_select_multiple(chooser, settings.kind == PanelSettings::Kind::Open && settings.allowsMultipleSelection);
  gtk_file_chooser_set_create_folders(chooser, settings.canCreateDirectories);
  if (!settings.allowedContentTypes.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    for (const auto& type : settings.allowedContentTypes) {
      // Suffixes match ignoring case, as the panels' types do.
      gtk_file_filter_add_suffix(filter, type.preferredFilenameExtension().c_str());
    }
    gtk_file_filter_set_name(filter, allowedTypesText(settings).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    gtk_file_chooser_set_filter(chooser, filter);
    // The chooser holds its own reference after add_filter, so only the local one is dropped.
    g_object_unref(filter);
  }
  if (!settings.directory.empty()) {
    GObjectPtr<GFile> folder(g_file_new_for_path(settings.directory.c_str()));
    gtk_file_chooser_set_current_folder(chooser, folder.get(), nullptr);
  }
  if (settings.kind == PanelSettings::Kind::Save) {
    gtk_file_chooser_set_current_name(chooser, settings.nameFieldStringValue.c_str());
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void showChooser(std::unique_ptr<Showing> showing, bool usePortal) {
  const PanelSettings& settings = showing->settings;
  GtkWindow* parent = mainGtkWindow();
  // An empty prompt leaves the native chooser its default accept label; GTK's dialog then shows
  // "_OK".
  const char* accept = settings.prompt.empty() ? nullptr : settings.prompt.c_str();
  struct Handler {
    std::unique_ptr<Showing> showing;
    bool usePortal;
  };
  auto onResponse = +[](GObject*, int response, gpointer data) {
    auto* handler = static_cast<Handler*>(data);
    // Null once an earlier response has taken the Showing, so later responses do nothing.
    if (!handler->showing) return;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (auto refused = refusedChoice(*handler->showing)) {
        // GTK's own dialog stays open and says why; a portal's has closed already, so the pick
        // ends with nothing chosen.
        if (!handler->showing->native) return explainRefusedChoice(*handler->showing, *refused);
        std::unique_ptr<Showing> showing = std::move(handler->showing);
        dismiss(*showing);
        return showing->done(PanelResult::cancelled());
      }
    }
    // Cancel, close and accepted picks that pass the type check all end here.
    answered(std::move(handler->showing), response, handler->usePortal);
  };
  // Runs when the handler is disconnected with the chooser and deletes any Showing still held.
  auto freeHandler = +[](gpointer data, GClosure*) { delete static_cast<Handler*>(data); };

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (usePortal) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(settings.message.c_str(), parent, actionFor(settings), accept, kCancelLabel);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    showing->chooser = G_OBJECT(chooser);
    showing->native = true;
  } else {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(settings.message.c_str(), parent, actionFor(settings), kCancelLabel,
                                                    GTK_RESPONSE_CANCEL, accept ? accept : "_OK", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(dialog), kDialogWidth, kDialogHeight);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    showing->chooser = G_OBJECT(dialog);
    showing->native = false;
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  configure(GTK_FILE_CHOOSER(showing->chooser), settings);
  // Copied before the Showing moves into the Handler, which empties showing.
  GObject* chooser = showing->chooser;
  const bool native = showing->native;
  g_signal_connect_data(chooser, "response", G_CALLBACK(onResponse), new Handler{std::move(showing), usePortal},
                        freeHandler, GConnectFlags(0));
  if (native) {
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  } else {
    gtk_window_present(GTK_WINDOW(chooser));
  }
}

// Asks the session bus whether a file-chooser portal answers, then calls then(answers).
void probePortal(std::function<void(bool)> then) {
  // Without a session bus, then is called at once with false, before this returns.
  GError* rawError = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
  GErrorPtr error(rawError);
  if (!bus) return then(false);
  // Reading the portal's FileChooser version property is enough: any reply means a portal answers,
  // and an error or a timeout means none does.
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Properties",
      "Get", g_variant_new("(ss)", "org.freedesktop.portal.FileChooser", "version"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, kPortalProbeTimeoutMs, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy of then made below, so it is freed after the call.
        std::unique_ptr<std::function<void(bool)>> then(static_cast<std::function<void(bool)>*>(data));
        GError* rawError = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError);
        GErrorPtr error(rawError);
        // Only whether a reply came matters; its value is dropped.
        if (reply) g_variant_unref(reply);
        (*then)(reply != nullptr);
      },
      new std::function<void(bool)>(std::move(then)));
}

}  // namespace

void FileChooserPresenter::show(const PanelSettings& settings, Completion done) {
  // Panels are shown only on the main sequence.
  sequence_.check("show");
  auto showing = std::make_unique<Showing>(
      Showing{std::static_pointer_cast<FileChooserPresenter>(shared_from_this()), settings, std::move(done)});
  // After the first probe the answer is known, and the chooser opens without asking the bus again.
  if (portalAnswers_) return showChooser(std::move(showing), *portalAnswers_);
  // Shared so the lambda stays copyable, as std::function needs; a unique_ptr captured directly
  // could not be copied.
  auto pending = std::make_shared<std::unique_ptr<Showing>>(std::move(showing));
  probePortal([pending](bool answers) {
    auto showing = std::move(*pending);
    showing->presenter->sequence_.check("the portal's answer");
    // Each probe's answer overwrites the stored one, so later shows reuse it.
    showing->presenter->portalAnswers_ = answers;
    showChooser(std::move(showing), answers);
  });
}

}  // namespace platform::gtk
