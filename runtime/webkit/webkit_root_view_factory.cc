/*
 * Builds a root view for a module name. It places a PageWebView over the resource folders inside a
 * GtkOverlay, adds a native views layer, and creates a WebKitTransport and a Runtime over it. A
 * PageHost ties page, transport and runtime together. The order of steps matters: the "args" host
 * path and the runtime both need the transport, and sourceURLForRuntime needs the runtime. Finally
 * the bundle URL is mapped through the first folder that accepts it; the index page loads, or the
 * transport is told no page will run and the failure is posted on a later main-loop turn.
 */
#include "runtime/webkit/webkit_root_view_factory.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/base/bundle.h"
#include "platform/base/dispatch_queue.h"
#include "platform/gtk/view_peer.h"
#include "runtime/module_registry.h"
#include "runtime/notifications.h"
#include "runtime/runtime.h"
#include "runtime/webkit/page_host.h"
#include "runtime/webkit/page_url.h"
#include "runtime/webkit/page_web_view.h"
#include "runtime/webkit/root_view.h"
#include "runtime/webkit/scheme_handler.h"
#include "runtime/webkit/scheme_response.h"
#include "runtime/view_registry.h"
#include "runtime/webkit/webkit_transport.h"

#if defined(TN_DEVELOPMENT)
#include "runtime/webkit/page_development.h"
#endif

namespace runtime::webkit {
namespace {

constexpr const char* kNoBundleURL = "No bundle URL";

// Later, so the load watch already has the window to lay its fallback on.
void postBundleDidFailSoon(std::string description) {
  // Posted with async, so postBundleDidFail runs on a later turn, after the caller has the view.
  platform::DispatchQueue::main()->async([description = std::move(description)] { postBundleDidFail(description); });
}

}  // namespace

WebKitRootViewFactory::WebKitRootViewFactory(Options options) : options_(std::move(options)) {}

std::shared_ptr<platform::View> WebKitRootViewFactory::viewWithModuleName(const std::string& name,
                                                                          const Value& initialProperties,
                                                                          const Value& /*launchOptions*/) {
  return makeRootView(name, initialProperties);
}

std::shared_ptr<RootView> WebKitRootViewFactory::makeRootView(const std::string& name, const Value& initialProperties) {
  // An explicit resourceFolder wins. When it is empty, the bundle's folders are used, in their
  // order.
  std::vector<std::string> folders{options_.resourceFolder};
  if (options_.resourceFolder.empty()) folders = options_.services.bundle->resourceFolders();

  auto root = std::make_shared<RootView>(platform::Rect{}, name);
  // The same folder list serves the page and maps the bundle URL below, so a mapped URL points
  // into a folder the scheme serves.
  root->page_ = PageWebView::create(folders, options_.services);
  WebKitWebView* webView = root->page_->webView();
#if defined(TN_DEVELOPMENT)
  // Attached only in development builds, and only when a development run is configured.
  if (options_.development) root->development_ = PageDevelopment::attach(webView, *options_.development);
#endif
  // ref_sink takes the overlay's floating reference, so overlay_ owns it.
  root->overlay_.reset(GTK_WIDGET(g_object_ref_sink(gtk_overlay_new())));
  gtk_overlay_set_child(GTK_OVERLAY(root->overlay_.get()), GTK_WIDGET(webView));
  gtk_widget_set_hexpand(GTK_WIDGET(webView), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(webView), TRUE);
  // The page lies beneath the root view's subviews: native views go above it.
  platform::gtk::setContentWidget(*root, root->overlay_.get());
  // Added first, so that what is added later (the native fallback text) lies above the videos.
  root->nativeViews_ = std::make_shared<NativeViewsLayer>(root->bounds());
  root->nativeViews_->setAutoresizingMask(platform::kViewFlexibleWidth | platform::kViewFlexibleHeight);
  root->addSubview(root->nativeViews_);

  root->transport_ = WebKitTransport::create(webView);
  // Long arguments' bodies, from the runtime script: the transport reads them.
  root->page_->scheme().hostPaths().add(
      "args", [weakTransport = std::weak_ptr<WebKitTransport>(root->transport_)](WebKitURISchemeRequest* request,
                                                                                 std::string_view) {
        // The capture is weak, so this host path does not keep the transport alive. Once the
        // transport is gone, the request gets a 404.
        if (auto transport = weakTransport.lock()) return transport->receiveArgumentBody(request);
        finishSchemeNotFound(request);
      });
  // A null registry takes the Runtime::create overload without one.
  root->runtime_ = options_.registry ? Runtime::create(root->transport_, options_.services, *options_.registry)
                                     : Runtime::create(root->transport_, options_.services);
  // viewRegistry may return null; then the native layer is simply not registered as host view.
  if (auto views = root->runtime_->viewRegistry()) views->setHostView(root->nativeViews_);
  if (options_.runtimeDidStart) options_.runtimeDidStart(root->runtime_);

  // Where the bundle comes from is asked once the runtime exists, with its handle.
  const std::optional<platform::URL> bundleURL =
      options_.sourceURLForRuntime ? options_.sourceURLForRuntime(*root->runtime_) : options_.bundleURL;
  std::optional<std::string> bundlePageURL;
  // Stays kNoBundleURL when no URL is given. Otherwise the first folder's mapping error is kept:
  // with two folders that both fail, the first one's error is reported.
  std::string failure = kNoBundleURL;
  if (bundleURL) {
    // The page reaches the bundle through whichever folder holds it.
    for (const auto& folder : folders) {
      auto mapped = pageURLForBundle(*bundleURL, folder);
      if (mapped) {
        bundlePageURL = std::move(*mapped);
        break;
      }
      // Only the first error replaces the default; later folders' errors are dropped.
      if (failure == kNoBundleURL) failure = std::move(mapped.error());
    }
  }

  // Null properties become an empty object, so the page always receives an object.
  const Value props = initialProperties.is_null() ? Value::object() : initialProperties;
  // Without a mapped URL an empty string is passed, and no page is loaded below.
  root->host_ = PageHost::create(webView, PageConfig{bundlePageURL.value_or(""), name, props}, root->transport_);
  // The root is passed as a weak, type-erased handle, so the host does not keep the view alive.
  root->host_->setRootView(std::weak_ptr<void>(std::static_pointer_cast<void>(root)));
  root->host_->setRuntime(root->runtime_);

  if (bundlePageURL) {
    root->page_->loadIndex();
  } else {
    // The transport marks the page Absent and drops queued calls that have no ifUndelivered
    // handler. The failure text is reported one turn later.
    root->transport_->pageWillNotRun();
    postBundleDidFailSoon(failure);
  }
  return root;
}

}  // namespace runtime::webkit
