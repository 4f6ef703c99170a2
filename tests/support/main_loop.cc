/*
 * Runs the GLib default main context on the calling thread: until a condition holds, until nothing
 * is ready, or for a fixed time. runMainPastMarker and runMainFor are both built on runMainUntil.
 */
#include "tests/support/main_loop.h"

#include <glib.h>

namespace tn::testing {

bool runMainUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  GMainContext* context = g_main_context_default();
  // The deadline in milliseconds is converted to microseconds, the unit of g_get_monotonic_time.
  const gint64 end = g_get_monotonic_time() + deadline.count() * 1000;
  // A periodic wake-up keeps the blocking iteration from sleeping past the deadline.
  guint wake = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // A condition that already holds returns at once, without any iteration.
  bool held = condition();
  while (!held && g_get_monotonic_time() < end) {
    g_main_context_iteration(context, TRUE);
    held = condition();
  }
  g_source_remove(wake);
  return held;
}

void runMainUntilIdle() {
  while (g_main_context_iteration(g_main_context_default(), FALSE)) {
  }
}

bool runMainPastMarker(const std::function<bool()>& marker, std::chrono::milliseconds deadline) {
  const gint64 start = g_get_monotonic_time();
  if (!runMainUntil(marker, deadline)) return false;
  // Runs on for as long as the marker took: a marker that held after 300 ms gives 300 ms more.
  runMainFor(std::chrono::milliseconds((g_get_monotonic_time() - start) / 1000));
  return true;
}

void runMainFor(std::chrono::milliseconds duration) {
  const gint64 end = g_get_monotonic_time() + duration.count() * 1000;
  // The deadline is one second past the duration, so the time check ends the run, not the
  // deadline.
  runMainUntil([end] { return g_get_monotonic_time() >= end; }, duration + std::chrono::seconds(1));
}

}  // namespace tn::testing
