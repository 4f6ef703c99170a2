#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/glib_ptr.h"

namespace platform {

// A queue of work items that run one at a time, in the order they were added.
//
// The main queue runs on the GLib default main context, that is on the thread that runs the
// application's main loop. A serial queue owns a thread, named after its label, that runs a
// GMainContext of its own; the thread ends once the queue is gone and its pending work has run.
//
// Threads: every method may be called from any thread. Pending work and timers keep their queue
// alive, as a dispatched block would. The main queue lives as long as the process.
//
// A task that throws (work, a timer, a read source's handlers) is caught where the queue starts
// it and logged on the console with the queue's label and the exception's text; the queue goes
// on with its next task. Nothing unwinds into GLib.
//
// The main queue's timers follow a platform::ManualClock while a test holds one (see
// manual_clock.h); serial queues always keep real time.
//
//   auto queue = platform::DispatchQueue::serial("io.tallynest.example");
//   queue->async([] { /* runs on the queue's thread */ });
//   queue->after(std::chrono::seconds(3), weakSelf, [](Self& self) { self.check(); });
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  using Work = std::function<void()>;

  static const std::shared_ptr<DispatchQueue>& main();
  static std::shared_ptr<DispatchQueue> serial(std::string label);

  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const { return label_; }

  // Runs work on the queue later, never inside this call.
  void async(Work work);

  // A one-shot timer. It cannot be cancelled: work that may outlive its objects holds them
  // weakly (see the overload below) or checks a generation number.
  void after(std::chrono::nanoseconds delay, Work work);

  // A one-shot timer that calls f(target) only when target still exists when it fires.
  template <class T, class F>
  void after(std::chrono::nanoseconds delay, std::weak_ptr<T> target, F f) {
    after(delay, [target = std::move(target), f = std::move(f)]() mutable {
      if (auto strong = target.lock()) f(*strong);
    });
  }

  // True when called from work running on this queue (for the main queue: on the main thread).
  bool isCurrent() const;

  // Runs work inside this call when called on this queue (see isCurrent), else as async does.
  // What work throws when run here reaches the caller, as from any direct call.
  void runOrPost(Work work);

  // Runs this queue's pending work, timers and sources on the calling thread until done() holds
  // or bound has passed, whichever comes first; true when done() held. For a wait that must end,
  // such as the end of a program. bound is real time, also while a ManualClock holds the main
  // queue's timers. Work of this queue runs in the wait only when the wait is not itself called
  // from work of this queue (GLib does not run a source inside its own dispatch). Called on this
  // queue: for the main queue, on the main thread.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);

  GMainContext* context() const { return context_.get(); }

 private:
  friend class ReadSource;
  friend class SequenceChecker;
  struct ThreadState;

  // The queue whose work runs on this thread (the main queue anywhere on the main thread), or null.
  static const DispatchQueue* current();
  // isCurrent() for a queue that may be gone: compares identity only, never reads the queue.
  static bool runsOnThisThread(const DispatchQueue* queue);

  DispatchQueue(std::string label, GMainContext* context, bool isMain);
  static int drain(void* queue);
  // Runs one task marked as this queue's, catching and logging whatever it throws.
  void runTask(const Work& work) noexcept;

  friend class ManualClock;

  const std::string label_;
  const GMainContextPtr context_;
  const bool isMain_;
  std::shared_ptr<ThreadState> thread_;  // serial queues only; set before the thread starts

  // Guards pending_, drainScheduled_ and keepAlive_; enqueuing threads and the queue's thread
  // share them.
  std::mutex mutex_;
  std::deque<Work> pending_;
  bool drainScheduled_ = false;
  std::shared_ptr<DispatchQueue> keepAlive_;  // held while work is pending
};

// Calls a handler on a queue each time a file descriptor is readable, until cancelled.
// Does not own the descriptor. Threads: create and cancel from any thread; the handler and the
// cancel handler run on the given queue. The handler must not wait for the thread that cancels
// it (see cancel()).
class ReadSource {
 public:
  static std::shared_ptr<ReadSource> create(int fd, std::shared_ptr<DispatchQueue> queue,
                                            std::function<void()> handler);
  ~ReadSource();

  // After cancel returns the handler is not running and never starts again, so the caller may
  // close the descriptor at once: from another thread, cancel waits for a handler in progress
  // to return; from the handler itself it returns at once and the handler finishes. The cancel
  // handler, when set, then runs once on the queue. Destroying the source cancels it.
  void cancel();
  void setCancelHandler(std::function<void()> handler);
  bool isCancelled() const;
  int fd() const { return fd_; }

 private:
  struct State;
  ReadSource(int fd, std::shared_ptr<DispatchQueue> queue, std::shared_ptr<State> state);

  const int fd_;
  const std::shared_ptr<DispatchQueue> queue_;
  const std::shared_ptr<State> state_;
};

}  // namespace platform
