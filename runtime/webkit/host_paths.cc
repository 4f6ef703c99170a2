/*
 * Sends reserved page-scheme paths to host services registered by name. serve strips the prefix,
 * takes the text up to the next slash as the name, and hands the rest, slash included, to that
 * service. For example, "files/a%20b" after the prefix goes to "files" with "/a%20b".
 */
#include "runtime/webkit/host_paths.h"

#include "runtime/webkit/scheme_response.h"

namespace runtime::webkit {

// Adding a name a second time replaces its service.
void HostPaths::add(std::string name, Service service) { services_[std::move(name)] = std::move(service); }

bool HostPaths::isHostPath(std::string_view path) { return path.starts_with(kHostPathPrefix); }

void HostPaths::serve(WebKitURISchemeRequest* request, std::string_view path) const {
  if (!isHostPath(path)) {
    finishSchemeNotFound(request);
    return;
  }
  const std::string_view tail = path.substr(std::string_view(kHostPathPrefix).size());
  const auto slash = tail.find('/');
  const std::string_view name = tail.substr(0, slash);
  const auto found = services_.find(name);
  // A name with no slash after it is a 404 even if registered.
  if (found == services_.end() || slash == std::string_view::npos) {
    finishSchemeNotFound(request);
    return;
  }
  found->second(request, tail.substr(slash));
}

}  // namespace runtime::webkit
