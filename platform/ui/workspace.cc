#include "platform/ui/workspace.h"

#include <gio/gio.h>

#include "platform/base/glib_ptr.h"

namespace platform {

namespace {

std::mutex gSharedMutex;  // guards gShared
std::shared_ptr<Workspace> gShared;

}  // namespace

std::shared_ptr<Workspace> Workspace::shared() {
  std::lock_guard lock(gSharedMutex);
  if (!gShared) gShared = std::make_shared<GioWorkspace>();
  return gShared;
}

void Workspace::setShared(std::shared_ptr<Workspace> workspace) {
  std::lock_guard lock(gSharedMutex);
  gShared = std::move(workspace);
}

bool GioWorkspace::openURL(const URL& url) {
  GError* rawError = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(url.absoluteString().c_str(), nullptr, &rawError);
  GErrorPtr error(rawError);
  return launched && !error;
}

bool ScriptedWorkspace::openURL(const URL& url) {
  bool accepted = true;
  std::shared_ptr<Observer> observer;
  {
    std::lock_guard lock(mutex_);
    if (!answers_.empty()) {
      accepted = answers_.front();
      answers_.pop_front();
    }
    opened_.push_back(url.absoluteString());
    observer = observer_;
  }
  if (observer && *observer) (*observer)(url, accepted);
  return accepted;
}

void ScriptedWorkspace::enqueueAnswer(bool accept) {
  std::lock_guard lock(mutex_);
  answers_.push_back(accept);
}

std::vector<std::string> ScriptedWorkspace::openedURLs() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void ScriptedWorkspace::setObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::make_shared<Observer>(std::move(observer));
}

}  // namespace platform
