#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/base/dispatch_queue.h"
#include "runtime/module_registry.h"
#include "runtime/native_module.h"
#include "runtime/native_view.h"

namespace platform {
class View;
}

namespace runtime {

class ViewManager;

// The built-in module "ViewRegistry": the page's custom elements mount, update and unmount native
// views through it. createView(tag, component, props), updateView(tag, props), removeView(tag);
// props is a dictionary of string properties, of which the component's declared ones reach the
// view, each only when its value changes. setFrames([[tag, x, y, width, height], ...]) places
// views over the page: a native view that is a platform::View becomes a subview of the host view
// (the root view showing the page) at that frame, in the page's coordinates, and leaves it when it
// is removed.
//
// Threads: main thread only (its method queue is the main queue).
class ViewRegistry : public NativeModule {
 public:
  static constexpr const char* kModuleName = "ViewRegistry";

  std::shared_ptr<platform::DispatchQueue> methodQueue() const override { return platform::DispatchQueue::main(); }
  void invalidate() override;

  // Releases every mounted view: their page has gone.
  void removeAllViews();

  static void exportMethods(MethodTable<ViewRegistry>& table);

  void createView(Value tag, Value component, Value props, Resolve resolve, Reject reject);
  void updateView(Value tag, Value props, Resolve resolve, Reject reject);
  void removeView(Value tag, Resolve resolve, Reject reject);
  void setFrames(Value frames, Resolve resolve, Reject reject);

  // The view that mounted views are laid over; held weakly (it owns the runtime).
  void setHostView(std::weak_ptr<platform::View> host) { host_ = std::move(host); }

  // The mounted view under tag, or null.
  std::shared_ptr<NativeView> viewForTag(std::int64_t tag) const;
  std::size_t viewCount() const { return views_.size(); }

 private:
  struct Mounted {
    std::shared_ptr<NativeView> view;
    std::shared_ptr<ViewManager> manager;
    std::map<std::string, std::string> properties;  // last values set on the view
  };

  void applyProperties(Mounted& mounted, const Value& props);

  std::map<std::int64_t, Mounted> views_;
  std::weak_ptr<platform::View> host_;
};

// The native view components of runtime, as the page defines its elements from them:
// [{"name": "TNHeroVideo", "properties": ["src", "fallbackSrc"]}, ...], in name order. Main thread.
Value describeViewComponents(const Runtime& runtime);

}  // namespace runtime
