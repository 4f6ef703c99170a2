#pragma once

#include <string>

namespace runtime {

// A native view as the runtime drives it: the view manager makes it, the runtime sets its declared
// string properties by name and releases it on unmount. Main thread only.
class NativeView {
 public:
  virtual ~NativeView() = default;
  virtual void setProperty(const std::string& name, const std::string& value) = 0;
  // The page set the property to null or dropped it; the view returns to having none.
  virtual void resetProperty(const std::string& name) { (void)name; }
};

}  // namespace runtime
