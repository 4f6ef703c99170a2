#pragma once

#include <memory>

#ifndef TN_CHECK_SEQUENCES
#error "TN_CHECK_SEQUENCES is set by the build (1 checks, 0 compiles the checks out)"
#endif

#if TN_CHECK_SEQUENCES
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#endif

namespace platform {

class DispatchQueue;

// Checks that a class's thread rule holds: every check() of one object comes from the thread or
// queue it is bound to. A check from anywhere else ends the process with a line on standard error
// that names the class, the method, where the object belongs and where the call came from (thread
// name and queue label), so a call from the wrong thread fails in every run rather than only when
// a race happens to show.
//
// Bound to a queue from the start, or, made without one, to the thread of its first check (a
// serial queue's work always runs on the queue's one thread). detach() lets the next check bind it
// again, for an object handed to another thread at a known point.
//
// With TN_CHECK_SEQUENCES at 0 (the release build) it is an empty class whose calls compile to
// nothing; hold it as [[no_unique_address]] so it takes no room either.
//
//   // Threads: main thread only.
//   class Page {
//     void load() { sequence_.check("load"); ... }
//     [[no_unique_address]] platform::SequenceChecker sequence_{"Page", platform::DispatchQueue::main()};
//   };
//
// Threads: check() from any thread (that is its point); detach() and bindTo() only at a hand-off,
// while no other thread uses the object.
class SequenceChecker {
 public:
  // owner names the class in the message; a string literal, since it is kept as a pointer.
  explicit SequenceChecker(const char* owner);
  SequenceChecker(const char* owner, const std::shared_ptr<DispatchQueue>& queue);
  SequenceChecker(const SequenceChecker&) = delete;
  SequenceChecker& operator=(const SequenceChecker&) = delete;

  // Ends the process unless called on the bound thread or queue; binds first when unbound.
  // where: the method, for the message (a string literal or null).
  void check(const char* where = nullptr) const;

  // The next check binds the checker to its own thread.
  void detach();
  // From now on the object belongs to queue (null: unbound, as after detach).
  void bindTo(const std::shared_ptr<DispatchQueue>& queue);

#if TN_CHECK_SEQUENCES
 private:
  // Binds an unbound checker to this thread; false when another thread bound it first.
  bool bindToThisThread() const;
  [[noreturn]] void fail(const char* where) const;
  // The calling thread as the message names it: its name, and the queue whose work it runs.
  static std::string describeThisThread();

  const char* const owner_;
  // Read without a lock on every check, relaxed: a checker must not order the memory of the
  // threads it watches, or the thread sanitizer would miss the races it is there to find.
  mutable std::atomic<const DispatchQueue*> queue_{nullptr};
  mutable std::atomic<std::thread::id> thread_{};
  // Guards bound_, written when the checker binds and read for the message.
  mutable std::mutex mutex_;
  mutable std::string bound_;
#endif
};

#if !TN_CHECK_SEQUENCES
inline SequenceChecker::SequenceChecker(const char*) {}
inline SequenceChecker::SequenceChecker(const char*, const std::shared_ptr<DispatchQueue>&) {}
inline void SequenceChecker::check(const char*) const {}
inline void SequenceChecker::detach() {}
inline void SequenceChecker::bindTo(const std::shared_ptr<DispatchQueue>&) {}
#endif

}  // namespace platform
