#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace platform {

class DispatchQueue;

// A clock for the main queue's timers that only its owner moves, so code that waits seconds on
// the main queue (a launch watchdog, a check after loading, a delayed clean-up) is tested
// without waiting. While a clock exists, every DispatchQueue::main()->after(...) waits for
// advance() instead of real time; the main queue's async work still runs on the main loop, and
// serial queues keep real time. Clocks nest: the newest one holds the timers, and must be
// destroyed first; its timers not yet due are dropped with it.
//
// Threads: create, advance and destroy on the main thread; timers may be added from any thread.
//
//   platform::ManualClock clock;
//   platform::DispatchQueue::main()->after(std::chrono::seconds(8), [] { check(); });
//   clock.advance(std::chrono::seconds(7));  // nothing yet
//   clock.advance(std::chrono::seconds(1));  // check() runs inside this call, on the main queue
class ManualClock {
 public:
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;

  // Moves the clock forward and runs every timer that falls due, earliest deadline first (in
  // the order they were added when deadlines tie), including timers those timers add.
  void advance(std::chrono::nanoseconds by);

  // How far the clock has been moved since it was made.
  std::chrono::nanoseconds elapsed() const;

  // Timers waiting for the clock.
  std::size_t pendingTimers() const;

 private:
  friend class DispatchQueue;
  using Work = std::function<void()>;

  // Takes a main-queue timer when a clock is installed (moving work out of the argument);
  // false, with work untouched, otherwise. Costs one atomic load when no clock exists.
  static bool takeMainQueueTimer(std::chrono::nanoseconds delay, Work& work);

  ManualClock* previous_ = nullptr;
  // Guarded by the clocks' shared mutex (see manual_clock.cc).
  std::int64_t now_ = 0;  // nanoseconds advanced
  std::uint64_t nextSequence_ = 0;
  std::map<std::pair<std::int64_t, std::uint64_t>, Work> timers_;  // by (deadline, sequence)
};

}  // namespace platform
