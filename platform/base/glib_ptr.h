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

struct GChecksumDeleter {
  void operator()(GChecksum* c) const { g_checksum_free(c); }
};
using GChecksumPtr = std::unique_ptr<GChecksum, GChecksumDeleter>;

struct GSourceDeleter {
  void operator()(GSource* s) const { g_source_unref(s); }
};
// Drops a reference only; a source attached to a context stays there until destroyed.
using GSourcePtr = std::unique_ptr<GSource, GSourceDeleter>;

struct GMainContextDeleter {
  void operator()(GMainContext* c) const { g_main_context_unref(c); }
};
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextDeleter>;

struct GMainLoopDeleter {
  void operator()(GMainLoop* l) const { g_main_loop_unref(l); }
};
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopDeleter>;

struct GObjectDeleter {
  void operator()(void* o) const { g_object_unref(o); }
};
// For GObject-derived types.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter>;

}  // namespace platform
