#pragma once

#include <chrono>
#include <functional>

namespace tn::testing {

// Runs the GLib default main context on the calling thread until condition() holds or the
// deadline passes; returns whether the condition held. Use it instead of sleeping.
bool runMainUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Runs the default main context until nothing in it is ready: whatever was posted to the main
// thread before the call has run (a timer not yet due has not).
void runMainUntilIdle();

// For a check that something does not happen, which no state can mark: runs the main context
// until marker() holds (an event sent after the one that must not come, so that it would have come
// first), then as long again as the marker took, so the bound grows with the machine's load.
// Returns whether the marker held within deadline.
bool runMainPastMarker(const std::function<bool()>& marker, std::chrono::milliseconds deadline);

// Runs the default main context for a fixed time. Only for bounded checks of absence that have no
// marker (the README lists them and how each bound is chosen); a test that waits for a state uses
// runMainUntil.
void runMainFor(std::chrono::milliseconds duration);

}  // namespace tn::testing
