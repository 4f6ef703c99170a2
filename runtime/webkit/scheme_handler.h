#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/webkit/host_paths.h"
#include "runtime/webkit/page_url.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace runtime::webkit {

// Serves our URI scheme to one web context: paths under kHostPathPrefix from the host's
// services (hostPaths), "/" and "/index.html" from the page built into the program, every other
// path only from the resources folder (see resolveResourcePath), 404 for anything else. Main
// thread, like the web context that calls it.
class ResourceSchemeHandler : public std::enable_shared_from_this<ResourceSchemeHandler> {
 public:
  static std::shared_ptr<ResourceSchemeHandler> create(std::string resourceFolder, HostPaths hostPaths = {});

  // Registers the scheme on context, marked secure and CORS-enabled so the page may fetch from
  // it. A context takes one handler per scheme; the context keeps only a weak handle to us.
  void registerWith(WebKitWebContext* context);

  const std::string& resourceFolder() const { return resourceFolder_; }

  void handle(WebKitURISchemeRequest* request);

  // The services under kHostPathPrefix; one added after creation (the transport's, which the page
  // exists before) answers from then on.
  HostPaths& hostPaths() { return hostPaths_; }

 private:
  ResourceSchemeHandler(std::string resourceFolder, HostPaths hostPaths)
      : resourceFolder_(std::move(resourceFolder)), hostPaths_(std::move(hostPaths)) {}

  const std::string resourceFolder_;
  HostPaths hostPaths_;
};

}  // namespace runtime::webkit
