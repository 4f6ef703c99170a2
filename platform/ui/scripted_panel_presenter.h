#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/panel_presenter.h"
#include "platform/ui/scripted_panel_answers.h"

namespace platform {

// For tests and tn-headless: records every panel it shows, with its settings as given, and
// answers each from ScriptedPanelAnswers::shared(), taken when the panel shows; with no queued
// answer the panel is cancelled, and so is an open panel answered with a file its types do not
// accept (a real one would not let it be chosen). A save panel's path is held to its allowed type as the GTK
// presenter does; when that names a file that exists other than the one answered, the answer's
// `replace` decides: true replaces it, anything else declines and the panel shows again (a new
// record, the next answer) in the chosen folder with the held name in its name field.
// Threads: the panels on the main thread; shown() and setObserver() from any (mutex_ guards
// shown_ and observer_).
class ScriptedPanelPresenter : public PanelPresenter {
 public:
  // Called for each panel as it shows, before its answer is taken, outside the lock.
  using Observer = std::function<void(const PanelSettings& settings)>;

  std::vector<PanelSettings> shown() const;
  void setObserver(Observer observer);

 protected:
  void show(const PanelSettings& settings, Completion done) override;

 private:
  mutable std::mutex mutex_;  // guards shown_ and observer_
  std::vector<PanelSettings> shown_;
  std::shared_ptr<Observer> observer_;
};

}  // namespace platform
