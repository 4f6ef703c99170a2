/*
 * Implements SequenceChecker's checks, compiled only when TN_CHECK_SEQUENCES is nonzero. check()
 * trusts a bound queue first, asking DispatchQueue::runsOnThisThread; without one it compares the
 * bound thread id, claiming the calling thread when none is bound. bound_ keeps the binding as
 * text for the message, written under mutex_ whenever the binding changes. fail() logs owner,
 * method, calling thread and binding, then aborts.
 */
#include "platform/base/sequence_checker.h"

#if TN_CHECK_SEQUENCES

#include <pthread.h>

#include <cstdlib>

#include "platform/base/console_log.h"
#include "platform/base/dispatch_queue.h"

namespace platform {

std::string SequenceChecker::describeThisThread() {
  char name[16] = {};  // the kernel's limit, with the terminating NUL
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) name[0] = '\0';
  std::string text = "thread \"" + std::string(name) + "\"";
  const DispatchQueue* queue = DispatchQueue::current();
  text += queue ? " (queue " + queue->label() + ")" : " (no queue)";
  return text;
}

SequenceChecker::SequenceChecker(const char* owner) : owner_(owner) {}

SequenceChecker::SequenceChecker(const char* owner, const std::shared_ptr<DispatchQueue>& queue) : owner_(owner) {
  bindTo(queue);
}

void SequenceChecker::check(const char* where) const {
  // With a queue bound, the thread id is never consulted: a mismatch goes straight to fail, which
  // does not return.
  if (const DispatchQueue* queue = queue_.load(std::memory_order_relaxed)) {
    if (DispatchQueue::runsOnThisThread(queue)) return;
    fail(where);
  }
  const std::thread::id bound = thread_.load(std::memory_order_relaxed);
  if (bound == std::this_thread::get_id()) return;
  if (bound == std::thread::id() && bindToThisThread()) return;
  fail(where);
}

bool SequenceChecker::bindToThisThread() const {
  std::lock_guard lock(mutex_);
  std::thread::id unbound;
  // On failure the exchange loads the current id into unbound, so a checker already bound to this
  // very thread still passes.
  if (!thread_.compare_exchange_strong(unbound, std::this_thread::get_id(), std::memory_order_relaxed)) {
    return unbound == std::this_thread::get_id();
  }
  bound_ = describeThisThread();
  return true;
}

void SequenceChecker::detach() {
  std::lock_guard lock(mutex_);
  queue_.store(nullptr, std::memory_order_relaxed);
  thread_.store(std::thread::id(), std::memory_order_relaxed);
  bound_.clear();
}

void SequenceChecker::bindTo(const std::shared_ptr<DispatchQueue>& queue) {
  std::lock_guard lock(mutex_);
  // Only the queue's identity is kept: the checker must not hold a queue, and its thread, alive.
  queue_.store(queue.get(), std::memory_order_relaxed);
  // Any thread binding is dropped so the queue alone decides; with a null queue both are clear and
  // the next check binds.
  thread_.store(std::thread::id(), std::memory_order_relaxed);
  // No queue leaves it unbound, for its next check to bind.
  bound_ = queue ? "queue " + queue->label() : std::string();
}

void SequenceChecker::fail(const char* where) const {
  std::string bound;
  {
    std::lock_guard lock(mutex_);
    bound = bound_;
  }
  std::string call = std::string(owner_) + (where ? std::string("::") + where : std::string());
  consoleLog("Thread rule broken: " + call + " ran on " + describeThisThread() + ", but this " + owner_ +
             " belongs to " + bound);
  std::abort();
}

}  // namespace platform

#endif  // TN_CHECK_SEQUENCES
