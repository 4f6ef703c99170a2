#pragma once

#include <chrono>
#include <functional>

namespace tn::testing {

// Runs the GLib default main context on the calling thread until condition() holds or the
// deadline passes; returns whether the condition held. Use it instead of sleeping.
bool runMainUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Runs the default main context for a fixed time, for checks that something does not happen.
void runMainFor(std::chrono::milliseconds duration);

}  // namespace tn::testing
