#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/module_registry.h"
#include "runtime/view_manager.h"

// Exposes TNHeroVideoView to the UI layer as the component TNHeroVideo, with the string
// properties src and fallbackSrc. Main thread, as every view manager.
class TNHeroVideoViewManager : public runtime::ViewManager {
 public:
  std::shared_ptr<runtime::NativeView> view() override;
  std::vector<std::string> propertyNames() const override { return {"src", "fallbackSrc"}; }
};
