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

// Before GTK opens the display and before any thread starts: when the choice needs no look at the
// display's GL (no GPU device, or the user's overrides decide everything), makes it now, and keeps
// GTK from setting GL up on the display when nothing will use it (GDK_DEBUG gains "gl-disable";
// GTK 4.8 has no other switch for it). Otherwise leaves the choice to applyRenderingChoice.
// devRoot is where device nodes are looked for. Main thread.
void chooseRenderingBeforeDisplay(const std::string& devRoot = "/dev");

// At start, with the display open and before any window is realised: takes the choice made before
// the display opened, or else reads the user's overrides and probes the display's GL; puts the
// choice into effect for the display's windows (GTK's renderer for the display) and records it as
// currentRendering() for the web views made later. Main thread.
void applyRenderingChoice(GdkDisplay* display);

}  // namespace platform::gtk
