#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "runtime/webkit/page_url.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace runtime::webkit {

// The page scheme's paths under kHostPathPrefix, which host services answer and no resource
// file can shadow: "/_tn/<service>/<rest>" goes to the service registered under that name, with
// <rest> still percent-encoded and starting with "/". A path no service claims is a 404.
// Main thread, like the scheme handler that consults it.
class HostPaths {
 public:
  // Answers the request (exactly once) for the part of the path after the service's name.
  using Service = std::function<void(WebKitURISchemeRequest* request, std::string_view rest)>;

  void add(std::string name, Service service);

  // Whether path (percent-encoded) lies under the reserved prefix.
  static bool isHostPath(std::string_view path);

  // Answers a request for a host path.
  void serve(WebKitURISchemeRequest* request, std::string_view path) const;

 private:
  std::map<std::string, Service, std::less<>> services_;
};

}  // namespace runtime::webkit
