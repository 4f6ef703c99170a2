#include "runtime/webkit/network_session.h"

#include <webkit/webkit.h>

#include "runtime/webkit/gobject_ref.h"

namespace runtime::webkit {

WebKitNetworkSession* sharedNetworkSession() {
  static WebKitNetworkSession* const session = [] {
    GCharPtr data(g_build_filename(g_get_user_data_dir(), "tallynest", "web", nullptr));
    GCharPtr cache(g_build_filename(g_get_user_cache_dir(), "tallynest", "web", nullptr));
    return webkit_network_session_new(data.get(), cache.get());
  }();
  return session;
}

}  // namespace runtime::webkit
