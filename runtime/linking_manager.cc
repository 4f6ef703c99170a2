#include "runtime/linking_manager.h"

#include <utility>

#include "platform/base/url.h"
#include "platform/ui/workspace.h"
#include "runtime/link_inbox.h"
#include "runtime/runtime.h"
#include "runtime/transport.h"

namespace runtime {

void LinkingManager::deliver(Runtime& live, std::string url, IfUndelivered ifUndelivered) {
  live.enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit,
                     Value::array({kOpenURLEvent, Value{{"url", std::move(url)}}}), std::move(ifUndelivered));
}

void LinkingManager::setUp() {
  if (const auto& links = services().links) links->attach(std::static_pointer_cast<LinkingManager>(shared_from_this()));
}

void LinkingManager::invalidate() {
  if (const auto& links = services().links) links->detach(this);
}

void LinkingManager::exportMethods(MethodTable<LinkingManager>& table) {
  table.add("openURL", &LinkingManager::openURL);
}

void LinkingManager::openURL(Value url, Resolve resolve, Reject reject) {
  if (!url.is_string()) return reject("E_INVALID_URL", "URL is not a string");
  auto parsed = platform::URL::parse(url.get<std::string>());
  if (!parsed) return reject("E_INVALID_URL", "Invalid URL");
  const std::string scheme = parsed->scheme();
  // Only web and mail links leave the app; anything else (file, custom schemes) could start a
  // local program on the page's say-so.
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    return reject("E_UNSUPPORTED_URL", "Unsupported URL scheme " + scheme);
  }
  // The page's promise waits for the desktop's answer, which never holds up the main thread.
  services().workspace->openURL(*parsed, [resolve = std::move(resolve), reject = std::move(reject)](bool accepted) {
    if (!accepted) return reject("E_OPEN_FAILED", "Could not open URL");
    resolve(true);
  });
}

}  // namespace runtime
