#pragma once

// A 5 ms timeout on the GLib default main context that records the longest time between two of
// its ticks: how long the main thread was held up while it ran. Main thread.
//
//   MainLoopTicker ticker;   // ticks while the main context is iterated
//   ... work ...
//   ticker.longestGapMs();

#include <glib.h>

#include <algorithm>
#include <chrono>

#include "tests/support/main_loop.h"

class MainLoopTicker {
 public:
  // At another priority, it tells how long sources of that priority waited: GTK redraws, say.
  explicit MainLoopTicker(int priority = G_PRIORITY_DEFAULT) : last_(Clock::now()) {
    source_ = g_timeout_add_full(priority, 5, &MainLoopTicker::tick, this, nullptr);
  }
  ~MainLoopTicker() { g_source_remove(source_); }
  MainLoopTicker(const MainLoopTicker&) = delete;
  MainLoopTicker& operator=(const MainLoopTicker&) = delete;

  // The longest interval so far, the time since the last tick included.
  double longestGapMs() const {
    const auto sinceLast = Clock::now() - last_;
    return std::chrono::duration<double, std::milli>(std::max(longest_, sinceLast)).count();
  }

  // The longest gap of the main loop with nothing to do for a while: the reference, since a busy
  // machine holds up even a thread that has nothing to do.
  static double idleLongestGapMs(std::chrono::milliseconds duration = std::chrono::milliseconds(500)) {
    MainLoopTicker ticker;
    tn::testing::runMainFor(duration);
    return ticker.longestGapMs();
  }

 private:
  using Clock = std::chrono::steady_clock;

  static gboolean tick(gpointer data) {
    auto& self = *static_cast<MainLoopTicker*>(data);
    const auto now = Clock::now();
    self.longest_ = std::max(self.longest_, now - self.last_);
    self.last_ = now;
    return G_SOURCE_CONTINUE;
  }

  guint source_ = 0;
  Clock::time_point last_;
  Clock::duration longest_{};
};
