/*
 * Holds a root view's page, transport, host and runtime, hands out its overlay and the page's web
 * view, and invalidates the runtime as the view is destroyed.
 */
#include "runtime/webkit/root_view.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "runtime/runtime.h"
#include "runtime/webkit/page_host.h"
#include "runtime/webkit/page_web_view.h"
#include "runtime/webkit/webkit_transport.h"

namespace runtime::webkit {

RootView::RootView(platform::Rect frame, std::string moduleName)
    : platform::View(frame), moduleName_(std::move(moduleName)) {}

RootView::~RootView() {
  if (runtime_) runtime_->invalidate();
}

GtkWidget* RootView::contentWidget() const { return overlay_.get(); }

// Null while the view has no page.
WebKitWebView* RootView::webView() const { return page_ ? page_->webView() : nullptr; }

}  // namespace runtime::webkit
