#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace platform {

// Owning handles for GLib memory, so every return path frees what it got.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GUriDeleter {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;

struct GObjectDeleter {
  void operator()(void* o) const { g_object_unref(o); }
};
// For GObject-derived types.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

}  // namespace platform
