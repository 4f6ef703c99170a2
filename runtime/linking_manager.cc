#include "runtime/linking_manager.h"

#include <utility>

#include "platform/base/url.h"
#include "platform/ui/workspace.h"
#include "runtime/runtime.h"
#include "runtime/transport.h"

namespace runtime {

namespace {

std::mutex gMutex;  // guards gPending and gLive
std::vector<std::string> gPending;
std::weak_ptr<LinkingManager> gLive;

void deliver(Runtime& live, std::string url) {
  auto ifUndelivered = LinkingManager::returnIfUndelivered(url);
  live.enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit,
                     Value::array({LinkingManager::kOpenURLEvent, Value{{"url", std::move(url)}}}),
                     std::move(ifUndelivered));
}

// The live runtime, if any. The caller holds gMutex.
std::shared_ptr<Runtime> liveRuntime() {
  auto manager = gLive.lock();
  return manager ? manager->runtime() : nullptr;
}

}  // namespace

void LinkingManager::handleOpenURL(std::string url) {
  // Declared before the lock so that, should this be the last reference, the runtime goes away
  // after the lock is released (its transport may hand URLs back, which takes the lock).
  std::shared_ptr<Runtime> live;
  // Delivered under the lock so a URL never overtakes those kept from before the runtime started.
  std::lock_guard lock(gMutex);
  live = liveRuntime();
  if (live && live->isValid()) {
    deliver(*live, std::move(url));
  } else {
    gPending.push_back(std::move(url));
  }
}

void LinkingManager::returnUndeliveredURLs(std::vector<std::string> urls) {
  std::shared_ptr<Runtime> live;  // before the lock, as in handleOpenURL
  std::lock_guard lock(gMutex);
  live = liveRuntime();
  if (live && live->isValid()) {
    for (auto& url : urls) deliver(*live, std::move(url));
  } else {
    gPending.insert(gPending.begin(), std::make_move_iterator(urls.begin()), std::make_move_iterator(urls.end()));
  }
}

IfUndelivered LinkingManager::returnIfUndelivered(std::string url) {
  return [url = std::move(url)]() mutable { returnUndeliveredURLs({std::move(url)}); };
}

void LinkingManager::setUp() {
  std::shared_ptr<Runtime> live;  // before the lock, as in handleOpenURL
  std::lock_guard lock(gMutex);
  gLive = std::static_pointer_cast<LinkingManager>(shared_from_this());
  live = runtime();
  if (!live) return;
  for (auto& url : gPending) deliver(*live, std::move(url));
  gPending.clear();
}

void LinkingManager::invalidate() {
  std::lock_guard lock(gMutex);
  if (gLive.lock().get() == this) gLive.reset();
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
