#include "tests/support/main_loop.h"

#include <glib.h>

namespace tn::testing {

bool runMainUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  GMainContext* context = g_main_context_default();
  const gint64 end = g_get_monotonic_time() + deadline.count() * 1000;
  // A periodic wake-up keeps the blocking iteration from sleeping past the deadline.
  guint wake = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = condition();
  while (!held && g_get_monotonic_time() < end) {
    g_main_context_iteration(context, TRUE);
    held = condition();
  }
  g_source_remove(wake);
  return held;
}

void runMainFor(std::chrono::milliseconds duration) {
  const gint64 end = g_get_monotonic_time() + duration.count() * 1000;
  runMainUntil([end] { return g_get_monotonic_time() >= end; }, duration + std::chrono::seconds(1));
}

}  // namespace tn::testing
