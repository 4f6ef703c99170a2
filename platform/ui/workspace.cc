/*
 * Two workspaces: the GIO one hands the URL's absolute string to GIO's asynchronous
 * default-handler launch on the main thread, carrying the completion through the C callback's user
 * data in a heap box that finishLaunch frees. The scripted one records the URL and takes an answer
 * under its mutex, calls the observer outside the lock, then posts the completion to the main
 * queue.
 */
#include "platform/ui/workspace.h"

#include <gio/gio.h>

#include <utility>

#include "platform/base/dispatch_queue.h"
#include "platform/base/glib_ptr.h"

namespace platform {

namespace {

// Takes back ownership of the box made in launch, so it is freed even when the completion is
// empty. The answer is true only when GIO reports success and sets no error.
void finishLaunch(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Workspace::Completion> completion(static_cast<Workspace::Completion*>(data));
  GError* rawError = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri_finish(result, &rawError);
  GErrorPtr error(rawError);
  if (*completion) (*completion)(launched && !error);
}

// Main thread: the launch finishes in the main context, so the completion runs on the main queue.
void launch(const std::string& uri, Workspace::Completion completion) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, finishLaunch,
                                          new Workspace::Completion(std::move(completion)));
}

}  // namespace

void GioWorkspace::openURL(const URL& url, Completion completion) {
  // The URL is captured as its string, so the URL object need not outlive this call.
  DispatchQueue::main()->runOrPost([uri = url.absoluteString(), completion = std::move(completion)]() mutable {
    launch(uri, std::move(completion));
  });
}

void ScriptedWorkspace::openURL(const URL& url, Completion completion) {
  bool accepted = true;
  std::shared_ptr<Observer> observer;
  {
    std::lock_guard lock(mutex_);
    if (!answers_.empty()) {
      accepted = answers_.front();
      answers_.pop_front();
    }
    opened_.push_back(url.absoluteString());
    // A copy of the shared pointer lets the observer run after the lock is released, even if
    // setObserver replaces it meanwhile.
    observer = observer_;
  }
  if (observer && *observer) (*observer)(url, accepted);
  if (!completion) return;
  // Posted even from the main thread, so the completion never runs inside openURL.
  DispatchQueue::main()->async([completion = std::move(completion), accepted] { completion(accepted); });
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
