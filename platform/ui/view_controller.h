#pragma once

#include <memory>

#include "platform/ui/view.h"

namespace platform {

// Holds the view that a window shows as its content. Main thread.
class ViewController {
 public:
  static std::shared_ptr<ViewController> create() { return std::make_shared<ViewController>(); }
  virtual ~ViewController() = default;

  const std::shared_ptr<View>& view() const { return view_; }
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

 private:
  std::shared_ptr<View> view_;
};

}  // namespace platform
