#include "platform/base/manual_clock.h"

#include "platform/base/dispatch_queue.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform {

namespace {

// Guards gClock and every clock's now_, nextSequence_ and timers_: timers arrive from any thread.
std::mutex gClockMutex;
ManualClock* gClock = nullptr;
// Lets the main queue's timers skip the mutex when no clock exists, which is always in the product.
std::atomic<bool> gClockInstalled = false;

}  // namespace

ManualClock::ManualClock() {
  std::lock_guard lock(gClockMutex);
  previous_ = gClock;
  gClock = this;
  gClockInstalled.store(true, std::memory_order_release);
}

ManualClock::~ManualClock() {
  decltype(timers_) dropped;
  {
    std::lock_guard lock(gClockMutex);
    if (gClock == this) gClock = previous_;
    gClockInstalled.store(gClock != nullptr, std::memory_order_release);
    dropped.swap(timers_);
  }
  // The dropped work releases what it captured here, outside the lock.
}

bool ManualClock::takeMainQueueTimer(std::chrono::nanoseconds delay, Work& work) {
  if (!gClockInstalled.load(std::memory_order_acquire)) return false;
  std::lock_guard lock(gClockMutex);
  if (!gClock) return false;
  const std::int64_t deadline = gClock->now_ + std::max<std::int64_t>(delay.count(), 0);
  gClock->timers_.emplace(std::pair(deadline, gClock->nextSequence_++), std::move(work));
  return true;
}

void ManualClock::advance(std::chrono::nanoseconds by) {
  const std::shared_ptr<DispatchQueue>& main = DispatchQueue::main();
  std::unique_lock lock(gClockMutex);
  const std::int64_t target = now_ + std::max<std::int64_t>(by.count(), 0);
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    auto due = timers_.extract(timers_.begin());
    now_ = std::max(now_, due.key().first);
    lock.unlock();
    main->runTask(due.mapped());
    // Released before the lock is taken again: its captures may add timers as they go.
    due = {};
    lock.lock();
  }
  now_ = target;
}

std::chrono::nanoseconds ManualClock::elapsed() const {
  std::lock_guard lock(gClockMutex);
  return std::chrono::nanoseconds(now_);
}

std::size_t ManualClock::pendingTimers() const {
  std::lock_guard lock(gClockMutex);
  return timers_.size();
}

}  // namespace platform
