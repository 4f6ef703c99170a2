#pragma once

#include <memory>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace runtime::webkit {

// Our page's URI scheme: tallynest://app/<path>.
inline constexpr const char* kPageScheme = "tallynest";
inline constexpr const char* kPageHost = "app";

// "tallynest://app/index.html".
std::string pageIndexURL();
// The page URL of a file of the resources folder, given by its path relative to the folder.
std::string pageURLForResource(std::string_view relativePath);

// Serves our URI scheme to one web context: "/" and "/index.html" from the page built into the
// program, every other path only from the resources folder (see resolveResourcePath), 404 for
// anything else. Main thread, like the web context that calls it.
class ResourceSchemeHandler : public std::enable_shared_from_this<ResourceSchemeHandler> {
 public:
  static std::shared_ptr<ResourceSchemeHandler> create(std::string resourceFolder);

  // Registers the scheme on context, marked secure and CORS-enabled so the page may fetch from
  // it. A context takes one handler per scheme; the context keeps only a weak handle to us.
  void registerWith(WebKitWebContext* context);

  const std::string& resourceFolder() const { return resourceFolder_; }

  void handle(WebKitURISchemeRequest* request);

 private:
  explicit ResourceSchemeHandler(std::string resourceFolder) : resourceFolder_(std::move(resourceFolder)) {}

  const std::string resourceFolder_;
};

}  // namespace runtime::webkit
