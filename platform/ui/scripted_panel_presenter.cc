#include "platform/ui/scripted_panel_presenter.h"

#include <glib.h>

#include <utility>

#include "platform/base/file_manager.h"
#include "platform/base/glib_ptr.h"

namespace platform {

std::vector<PanelSettings> ScriptedPanelPresenter::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

void ScriptedPanelPresenter::setObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::make_shared<Observer>(std::move(observer));
}

void ScriptedPanelPresenter::show(const PanelSettings& settings, Completion done) {
  PanelSettings current = settings;
  for (;;) {
    std::shared_ptr<Observer> observer;
    {
      std::lock_guard lock(mutex_);
      shown_.push_back(current);
      observer = observer_;
    }
    if (observer && *observer) (*observer)(current);

    const auto answer = ScriptedPanelAnswers::shared().next();
    if (!answer || answer->response == PanelAnswer::Response::Cancel) return done(PanelResult::cancelled());
    if (!answer->path) return done(PanelResult::ok(std::nullopt));
    if (current.kind == PanelSettings::Kind::Open) {
      // A file the panel's types do not accept could not have been chosen: the person gave up.
      GCharPtr name(g_path_get_basename(answer->path->c_str()));
      if (!current.acceptsFileName(name.get())) return done(PanelResult::cancelled());
      return done(PanelResult::ok(URL::fileURLWithPath(*answer->path)));
    }

    const std::string held = savePathHeldToAllowedType(current, *answer->path);
    if (held == *answer->path || !FileManager::defaultManager().exists(held) || answer->replace == true) {
      return done(PanelResult::ok(URL::fileURLWithPath(held)));
    }
    // Declined: the user is back in the panel, in the folder they chose, with the held name.
    GCharPtr folder(g_path_get_dirname(held.c_str()));
    GCharPtr name(g_path_get_basename(held.c_str()));
    current.directory = folder.get();
    current.nameFieldStringValue = name.get();
  }
}

}  // namespace platform
