#pragma once

#include <string>

#include "platform/ui/rendering.h"

typedef struct _GdkDisplay GdkDisplay;

namespace platform::gtk {

// Whether a GPU device the process may use is there: a DRM render node under devRoot/dri, or
// the device of a driver that brings its own (nvidia). Needs no GL, so it is the cheap first
// step: without such a device no GL driver can be a hardware one. Any thread.
bool gpuDevicePresent(const std::string& devRoot = "/dev");

// Makes a GL context on the display and reads its renderer string: None when no context can be
// made, otherwise Software or Hardware as kindOfGLRenderer says. Loads the GL driver. Main thread.
GLProbe probeGLContext(GdkDisplay* display);

// The display's GL as cheaply as it can be told: None without a GPU device, without touching GL;
// otherwise what probeGLContext finds. Main thread.
GLProbe probeGL(GdkDisplay* display);

// At start, before any window is realised: reads the user's overrides, probes the display unless
// they decide everything, puts the choice into effect for the display's windows (GTK's renderer
// for the display) and records it as currentRendering() for the web views made later. Main thread.
void applyRenderingChoice(GdkDisplay* display);

}  // namespace platform::gtk
