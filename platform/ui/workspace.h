#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/url.h"

namespace platform {

// Hands a URL to the desktop: the default handler for its scheme, or for a file URL the default
// application for the file's type. Opening never blocks the caller: the answer, whether the system
// accepted to open the URL, comes later in a completion on the main queue.
//
//   workspace->openURL(url, [](bool accepted) { /* main queue */ });
//
// Each program builds its own (the GIO one, or the scripted one in tests and tn-headless) and
// hands it to the runtime with the other host services. Threads: openURL from any thread, meant
// for the main one.
class Workspace {
 public:
  // Called once, on the main queue, never inside openURL. May be empty: nobody waits for the answer.
  using Completion = std::function<void(bool accepted)>;

  virtual ~Workspace() = default;

  virtual void openURL(const URL& url, Completion completion) = 0;
};

// The desktop's own: g_app_info_launch_default_for_uri_async, started and finished on the main
// thread (a call from another thread is first moved there).
class GioWorkspace : public Workspace {
 public:
  void openURL(const URL& url, Completion completion) override;
};

// For tests and tn-headless: records every URL it is asked to open, at once and in call order, and
// answers from a queue the caller fills; with no queued answer it accepts. The answer is taken
// when the URL is asked for and given to the completion on the main queue, as the desktop's
// would be. Threads: any; mutex_ guards answers_, opened_ and observer_.
class ScriptedWorkspace : public Workspace {
 public:
  using Observer = std::function<void(const URL& url, bool accepted)>;

  void openURL(const URL& url, Completion completion) override;

  void enqueueAnswer(bool accept);
  std::vector<std::string> openedURLs() const;
  // Called after each URL is recorded, on the thread that asked, outside the lock, before the
  // completion runs.
  void setObserver(Observer observer);

 private:
  mutable std::mutex mutex_;  // guards answers_, opened_ and observer_
  std::deque<bool> answers_;
  std::vector<std::string> opened_;
  std::shared_ptr<Observer> observer_;
};

}  // namespace platform
