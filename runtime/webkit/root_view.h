#pragma once

#include <memory>
#include <string>

#include "platform/ui/view.h"
#include "platform/base/glib_ptr.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace runtime {
class Runtime;
}

namespace runtime::webkit {

class PageDevelopment;
class PageHost;
class PageWebView;
class WebKitTransport;

// The view that runs one UI-layer component: its content is a GtkOverlay holding the page's web
// view, so native subviews can go above the page. It owns the page, the transport and the
// runtime started for it, and stops the runtime when it goes away. Main thread.
class RootView : public platform::View {
 public:
  RootView(platform::Rect frame, std::string moduleName);
  ~RootView() override;

  std::string className() const override { return "RootView"; }
  const std::string& moduleName() const { return moduleName_; }

  // The GtkOverlay that shows the page (the view's peer content).
  GtkWidget* contentWidget() const;
  WebKitWebView* webView() const;
  const std::shared_ptr<Runtime>& runtime() const { return runtime_; }
  const std::shared_ptr<WebKitTransport>& transport() const { return transport_; }
  const std::shared_ptr<PageHost>& pageHost() const { return host_; }
  // The layer, above the page and beneath every later subview (the native fallback text), that
  // holds the native views the page mounts; it fills the view and clips them to it.
  const std::shared_ptr<platform::View>& nativeViewsLayer() const { return nativeViews_; }

 private:
  friend class WebKitRootViewFactory;

  const std::string moduleName_;
  platform::GObjectPtr<GtkWidget> overlay_;
  std::shared_ptr<PageWebView> page_;
  std::shared_ptr<WebKitTransport> transport_;
  std::shared_ptr<PageHost> host_;
  std::shared_ptr<Runtime> runtime_;
  std::shared_ptr<platform::View> nativeViews_;
  // The inspector key and the reload on change of a development run; null otherwise.
  std::shared_ptr<PageDevelopment> development_;
};

// The layer of a root view that holds the page's native views: pointer events go through it to
// the page, and what lies outside it (a video scrolled half out of the page) is cut off. Main
// thread.
class NativeViewsLayer : public platform::View {
 public:
  using platform::View::View;
  std::string className() const override { return "NativeViewsLayer"; }
  bool acceptsBackgroundColor() const override { return false; }
  bool passesPointerEventsThrough() const override { return true; }
  bool clipsToBounds() const override { return true; }
};

}  // namespace runtime::webkit
