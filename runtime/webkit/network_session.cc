#include "runtime/webkit/network_session.h"

#include <webkit/webkit.h>

#include "platform/base/glib_ptr.h"

namespace runtime::webkit {

WebKitNetworkSession* sharedNetworkSession() {
  static WebKitNetworkSession* const session = [] {
    platform::GCharPtr data(g_build_filename(g_get_user_data_dir(), "tallynest", "web", nullptr));
    platform::GCharPtr cache(g_build_filename(g_get_user_cache_dir(), "tallynest", "web", nullptr));
    return webkit_network_session_new(data.get(), cache.get());
  }();
  return session;
}

}  // namespace runtime::webkit
