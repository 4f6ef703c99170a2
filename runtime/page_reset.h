#pragma once

namespace runtime {

class Runtime;

// Forgets what belonged to a page that has gone (a reload, a navigation to another of our
// pages): the native views it mounted, and the listener counts it kept in event-emitter modules,
// whose stop hook runs when their count was above zero. Each reset runs on the module's method
// queue behind the calls already queued there, so a late call of the old page cannot count
// again afterwards. Everything else a module holds stays: it belongs to the program (a
// download in flight runs to its end across a reload).
//
// Main thread; the resets themselves run later on each module's queue.
void resetPageState(Runtime& runtime);

}  // namespace runtime
