#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// How a scripted open or save panel is to be answered: OK (with the chosen path, or none) or
// Cancel.
struct PanelAnswer {
  enum class Response { Ok, Cancel };
  Response response = Response::Cancel;
  std::optional<std::string> path;
  // For a save panel whose held name (see savePathHeldToAllowedType) names an existing file other
  // than path: whether the user confirms replacing it. None declines.
  std::optional<bool> replace;
};

// The answers for the next panels, in order, filled by tests and tn-headless and read by the
// scripted panel presenter. Threads: any; mutex_ guards answers_.
class ScriptedPanelAnswers {
 public:
  static ScriptedPanelAnswers& shared();

  void enqueue(PanelAnswer answer);
  // The next answer, or none when the queue is empty.
  std::optional<PanelAnswer> next();
  std::size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;  // guards answers_
  std::deque<PanelAnswer> answers_;
};

}  // namespace platform
