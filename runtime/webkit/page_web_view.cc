#include "runtime/webkit/page_web_view.h"

#include <webkit/webkit.h>

#include <map>

#include "platform/base/url.h"
#include "platform/gtk/menu_peer.h"
#include "platform/ui/rendering.h"
#include "platform/ui/workspace.h"
#include "runtime/picked_files.h"
#include "runtime/webkit/context_menu.h"
#include "runtime/webkit/host_paths.h"
#include "runtime/webkit/navigation_policy.h"
#include "runtime/webkit/network_session.h"
#include "runtime/webkit/page_resources.h"
#include "runtime/webkit/picked_file_service.h"

namespace runtime::webkit {
namespace {

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto self = SignalConnection::lock<PageWebView>(data);
  if (!self) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return self->decidePolicy(decision, type) ? TRUE : FALSE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer) {
  return trimContextMenu(menu, hit) ? TRUE : FALSE;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_STARTED) return;
  if (auto self = SignalConnection::lock<PageWebView>(data)) self->pageLoadStarted();
}

// The servers the page may call as a native client would, with no CORS check and no preflight:
// any http or https URL. Only our page runs in this view (the navigation policy loads nothing
// else, frames included), so no remote document gets this.
constexpr const char* kCorsAllowlist[] = {"http://*/*", "https://*/*", nullptr};

HostPaths makeHostPaths(std::shared_ptr<PickedFiles> picked) {
  HostPaths paths;
  paths.add(kPickedFilesService, [picked = std::move(picked)](WebKitURISchemeRequest* request, std::string_view rest) {
    servePickedFile(request, picked, rest);
  });
  return paths;
}

platform::GObjectPtr<WebKitUserContentManager> makeContentManager() {
  platform::GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  const std::string source = embeddedPageText(kRuntimeScriptResource);
  const std::string pattern = std::string(kPageScheme) + "://*/*";
  const char* const allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager.get(), script);
  webkit_user_script_unref(script);
  return manager;
}

const char* engineCommandFor(platform::EditingCommand command) {
  switch (command) {
    case platform::EditingCommand::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case platform::EditingCommand::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case platform::EditingCommand::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case platform::EditingCommand::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case platform::EditingCommand::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case platform::EditingCommand::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
  }
  return nullptr;
}

// The engine's command an editing action runs, kept on the action (a static string).
constexpr const char* kEngineCommandKey = "tn-engine-command";

void onEditingAction(GSimpleAction* action, GVariant*, gpointer data) {
  if (auto page = SignalConnection::lock<PageWebView>(data)) {
    page->executeEditingCommand(static_cast<const char*>(g_object_get_data(G_OBJECT(action), kEngineCommandKey)));
  }
}

}  // namespace

std::shared_ptr<PageWebView> PageWebView::create(std::vector<std::string> resourceFolders, const HostServices& services) {
  auto page = std::shared_ptr<PageWebView>(new PageWebView());
  page->workspace_ = services.workspace;
  page->links_ = services.links;
  page->pickedFiles_ = services.pickedFiles;
  page->scheme_ = ResourceSchemeHandler::create(std::move(resourceFolders), makeHostPaths(services.pickedFiles));

  platform::GObjectPtr<WebKitWebContext> context(webkit_web_context_new());
  page->scheme_->registerWith(context.get());
  auto manager = makeContentManager();
  platform::GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
#if defined(TN_DEVELOPMENT)
  // With developer extras off, this is how a test of the real program sees the page's console:
  // one line per message, written by the web engine. A development run turns it on too.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), g_getenv(kPageConsoleVariable) != nullptr);
#endif
  // Without a hardware GL driver the engine paints without compositing: far less memory, and
  // the first frame comes sooner.
  if (!platform::currentRendering().engineAcceleration) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // A new web view is a floating reference; sink it so we own one.
  page->view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "network-session", sharedNetworkSession(),
      "user-content-manager", manager.get(), "settings", settings.get(), nullptr))));
  page->policyConnection_ = SignalConnection::connect(page->view_.get(), "decide-policy", G_CALLBACK(onDecidePolicy),
                                                      std::weak_ptr<PageWebView>(page));
  page->contextMenuConnection_ = SignalConnection::connect(page->view_.get(), "context-menu", G_CALLBACK(onContextMenu),
                                                           std::weak_ptr<PageWebView>(page));
  page->loadConnection_ = SignalConnection::connect(page->view_.get(), "load-changed", G_CALLBACK(onLoadChanged),
                                                    std::weak_ptr<PageWebView>(page));
  webkit_web_view_set_cors_allowlist(page->view_.get(), kCorsAllowlist);

  std::map<std::string, platform::GObjectPtr<GSimpleActionGroup>> groups;
  for (const auto& entry : platform::gtk::editingActions()) {
    auto& group = groups[entry.group];
    if (!group) group.reset(g_simple_action_group_new());
    platform::GObjectPtr<GSimpleAction> action(g_simple_action_new(entry.action, nullptr));
    g_object_set_data(G_OBJECT(action.get()), kEngineCommandKey,
                      const_cast<char*>(engineCommandFor(entry.command)));
    page->editingConnections_.push_back(SignalConnection::connect(action.get(), "activate", G_CALLBACK(onEditingAction),
                                                                  std::weak_ptr<PageWebView>(page)));
    g_action_map_add_action(G_ACTION_MAP(group.get()), G_ACTION(action.get()));
  }
  for (const auto& [name, group] : groups) {
    gtk_widget_insert_action_group(GTK_WIDGET(page->view_.get()), name.c_str(), G_ACTION_GROUP(group.get()));
  }
  return page;
}

void PageWebView::executeEditingCommand(const char* command) {
  if (view_ && command) webkit_web_view_execute_editing_command(view_.get(), command);
}

void PageWebView::pageLoadStarted() {
  // What the user picked for the old page is not the new page's to read.
  if (pickedFiles_) pickedFiles_->clear();
}

PageWebView::~PageWebView() {
  policyConnection_.disconnect();
  contextMenuConnection_.disconnect();
  loadConnection_.disconnect();
  // The page goes with the view, and so do its grants.
  if (pickedFiles_) pickedFiles_->clear();
  for (auto& connection : editingConnections_) connection.disconnect();
}

void PageWebView::loadIndex() { webkit_web_view_load_uri(view_.get(), pageIndexURL().c_str()); }

bool PageWebView::decidePolicy(WebKitPolicyDecision* decision, int type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;  // responses: WebKit's default
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (decideNavigation(target, newWindow, webkit_navigation_action_is_user_gesture(action))) {
    case NavigationDecision::Load:
      webkit_policy_decision_use(decision);
      return true;
    case NavigationDecision::OpenExternally:
      // Whether the browser took it changes nothing here: the page stays either way.
      if (const auto url = platform::URL::parse(target)) workspace_->openURL(*url, {});
      webkit_policy_decision_ignore(decision);
      return true;
    case NavigationDecision::DeliverAsOpenURL:
      if (links_) links_->handleOpenURL(target);
      webkit_policy_decision_ignore(decision);
      return true;
    case NavigationDecision::Refuse:
      webkit_policy_decision_ignore(decision);
      return true;
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

}  // namespace runtime::webkit
