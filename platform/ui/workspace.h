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
// application for the file's type. Reports whether the system accepted to open it.
//
// shared() is the GIO implementation unless a test or tn-headless put another in place.
// Threads: shared()/setShared() from any thread (one mutex guards the slot); openURL on the main
// thread.
class Workspace {
 public:
  virtual ~Workspace() = default;

  static std::shared_ptr<Workspace> shared();
  static void setShared(std::shared_ptr<Workspace> workspace);

  virtual bool openURL(const URL& url) = 0;
};

// The desktop's own: g_app_info_launch_default_for_uri. Main thread.
class GioWorkspace : public Workspace {
 public:
  bool openURL(const URL& url) override;
};

// For tests and tn-headless: records every URL it is asked to open and answers from a queue the
// caller fills; with no queued answer it accepts. Threads: any; mutex_ guards answers_ and opened_.
class ScriptedWorkspace : public Workspace {
 public:
  using Observer = std::function<void(const URL& url, bool accepted)>;

  bool openURL(const URL& url) override;

  void enqueueAnswer(bool accept);
  std::vector<std::string> openedURLs() const;
  // Called after each open, on the thread that asked, outside the lock.
  void setObserver(Observer observer);

 private:
  mutable std::mutex mutex_;  // guards answers_, opened_ and observer_
  std::deque<bool> answers_;
  std::vector<std::string> opened_;
  std::shared_ptr<Observer> observer_;
};

}  // namespace platform
