#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "platform/base/dispatch_queue.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/panel.h"

namespace platform {

// Shows open and save panels to the user, one at a time. Presenting never blocks and never runs
// a nested main loop: the answer comes later in a completion on the main queue, so work that
// arrives while a panel is open runs in its turn. A panel asked for while another is open waits
// until the first is answered and its completion has run; panels never stack.
//
//   panels->present(settings, [](platform::PanelResult result) {
//     if (result.isOk() && result.url) { /* main queue */ }
//   });
//
// Each program builds its own (the GTK file chooser, or the scripted presenter in tests and
// tn-headless) and hands it to the runtime with the other host services. Threads: present() from
// any thread, meant for the main one; the queue of panels lives on the main thread.
class PanelPresenter : public std::enable_shared_from_this<PanelPresenter> {
 public:
  // Called once per present(), on the main queue, never inside present().
  using Completion = std::function<void(PanelResult result)>;

  virtual ~PanelPresenter() = default;

  void present(PanelSettings settings, Completion completion);

  // Main thread: whether a panel is open now, and how many wait behind it.
  bool isPresenting() const {
    sequence_.check("isPresenting");
    return presenting_;
  }
  std::size_t waitingCount() const {
    sequence_.check("waitingCount");
    return waiting_.size();
  }

 protected:
  // Shows one panel and calls done once with the user's answer, from the main thread, at once or
  // later. Main thread.
  virtual void show(const PanelSettings& settings, Completion done) = 0;

 private:
  struct Request {
    PanelSettings settings;
    Completion completion;
  };
  void enqueue(Request request);
  void showNext();

  // Main thread only.
  std::deque<Request> waiting_;
  bool presenting_ = false;
  [[no_unique_address]] SequenceChecker sequence_{"PanelPresenter", DispatchQueue::main()};
};

}  // namespace platform
