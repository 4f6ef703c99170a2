/*
 * A mutex-guarded first-in, first-out queue of panel answers, reached through one function-local
 * static so tests and the presenter share the same queue.
 */
#include "platform/ui/scripted_panel_answers.h"

namespace platform {

ScriptedPanelAnswers& ScriptedPanelAnswers::shared() {
  static ScriptedPanelAnswers answers;
  return answers;
}

void ScriptedPanelAnswers::enqueue(PanelAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::optional<PanelAnswer> ScriptedPanelAnswers::next() {
  std::lock_guard lock(mutex_);
  if (answers_.empty()) return std::nullopt;
  // Moved out before the pop so the answer survives its removal from the deque.
  PanelAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::size_t ScriptedPanelAnswers::size() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

void ScriptedPanelAnswers::clear() {
  std::lock_guard lock(mutex_);
  answers_.clear();
}

}  // namespace platform
