#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/webkit/page_url.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace runtime::webkit {

// Serves our URI scheme to one web context: "/" and "/index.html" from the page built into the
// program, paths under kHostPathPrefix to the host service that claims them (404 when none
// does; checked before resources, so no resource file can shadow a service), every other path
// only from the resources folder (see resolveResourcePath), 404 for anything else. Main thread,
// like the web context that calls it.
class ResourceSchemeHandler : public std::enable_shared_from_this<ResourceSchemeHandler> {
 public:
  static std::shared_ptr<ResourceSchemeHandler> create(std::string resourceFolder);

  // Registers the scheme on context, marked secure and CORS-enabled so the page may fetch from
  // it. A context takes one handler per scheme; the context keeps only a weak handle to us.
  void registerWith(WebKitWebContext* context);

  const std::string& resourceFolder() const { return resourceFolder_; }

  void handle(WebKitURISchemeRequest* request);

  // A host service: it finishes every request it is handed.
  using HostService = std::function<void(WebKitURISchemeRequest* request)>;
  // Hands the requests whose path starts with pathPrefix (under kHostPathPrefix) to service.
  void addHostService(std::string pathPrefix, HostService service) {
    hostServices_.emplace_back(std::move(pathPrefix), std::move(service));
  }

 private:
  explicit ResourceSchemeHandler(std::string resourceFolder) : resourceFolder_(std::move(resourceFolder)) {}

  void handleHostPath(WebKitURISchemeRequest* request, const std::string& path);

  const std::string resourceFolder_;
  std::vector<std::pair<std::string, HostService>> hostServices_;
};

// Answers a request with a status and a short plain text body. Main thread.
void finishWithStatus(WebKitURISchemeRequest* request, unsigned status, const char* reason, const std::string& text = {});

}  // namespace runtime::webkit
