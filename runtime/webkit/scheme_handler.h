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
// path only from the resources folders, the first that has it (see resolveResourcePath), 404 for
// anything else. Main thread, like the web context that calls it.
class ResourceSchemeHandler : public std::enable_shared_from_this<ResourceSchemeHandler> {
 public:
  static std::shared_ptr<ResourceSchemeHandler> create(std::string resourceFolder, HostPaths hostPaths = {});
  // Several folders laid over each other, first one first (never empty).
  static std::shared_ptr<ResourceSchemeHandler> create(std::vector<std::string> resourceFolders,
                                                       HostPaths hostPaths = {});

  // Registers the scheme on context, marked secure and CORS-enabled so the page may fetch from
  // it. A context takes one handler per scheme; the context keeps only a weak handle to us.
  void registerWith(WebKitWebContext* context);

  const std::string& resourceFolder() const { return resourceFolders_.front(); }
  const std::vector<std::string>& resourceFolders() const { return resourceFolders_; }

  void handle(WebKitURISchemeRequest* request);

  // The services under kHostPathPrefix; one added after creation (the transport's, which the page
  // exists before) answers from then on.
  HostPaths& hostPaths() { return hostPaths_; }

 private:
  ResourceSchemeHandler(std::vector<std::string> resourceFolders, HostPaths hostPaths)
      : resourceFolders_(std::move(resourceFolders)), hostPaths_(std::move(hostPaths)) {}

  const std::vector<std::string> resourceFolders_;
  HostPaths hostPaths_;
};

}  // namespace runtime::webkit
