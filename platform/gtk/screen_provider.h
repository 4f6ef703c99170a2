#pragma once

#include <memory>

#include "platform/ui/screen.h"

namespace platform::gtk {

// Screens from the default GdkDisplay's monitors, the primary one first. The visible frame is the
// X11 work area (the screen less panels and docks); elsewhere GDK offers none, so it is the whole
// monitor. Main thread.
std::shared_ptr<ScreenProvider> makeScreenProvider();

}  // namespace platform::gtk
