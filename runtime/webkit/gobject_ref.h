#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

#include "platform/base/glib_ptr.h"

namespace runtime::webkit {

// A strong reference to a GObject: copying takes another reference, destruction drops one.
// adopt() takes over a reference the caller owns (a "transfer full" return); retain() adds one
// (a "transfer none" value). Not thread-safe beyond what GObject reference counting gives.
template <class T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* object) { return GRef(object); }
  static GRef retain(T* object) {
    if (object) g_object_ref(object);
    return GRef(object);
  }

  GRef(const GRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GRef(GRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GRef& operator=(GRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GRef() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

using platform::GCharPtr;
using platform::GErrorPtr;

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace runtime::webkit
