#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What a look at the display's OpenGL found: no usable GL, a software rasteriser (llvmpipe, …) or
// a hardware driver, with the driver's renderer string when a context could be made. Plain value.
struct GLProbe {
  enum class Kind { None, Software, Hardware };
  Kind kind = Kind::None;
  std::string renderer;

  bool operator==(const GLProbe&) const = default;
};

// Software or hardware, from a GL_RENDERER string ("llvmpipe (LLVM 19.1.7, 256 bits)" is software).
GLProbe::Kind kindOfGLRenderer(std::string_view renderer);

// What the user already chose through the environment; each choice wins over the probe.
// GSK_RENDERER names GTK's renderer; WEBKIT_DISABLE_COMPOSITING_MODE and
// WEBKIT_FORCE_COMPOSITING_MODE (set to anything but "0") turn the web engine's accelerated
// compositing off or on, the first winning when both are set.
struct RenderingOverrides {
  std::optional<std::string> gtkRenderer;
  std::optional<bool> engineAcceleration;

  // Reads the variables through lookup (getenv's shape: null when unset).
  static RenderingOverrides fromEnvironment(const std::function<const char*(const char*)>& lookup);
  // Both halves chosen by the user: nothing is left for a probe to decide.
  bool decidesEverything() const { return gtkRenderer && engineAcceleration; }

  bool operator==(const RenderingOverrides&) const = default;
};

// How the program draws. gtkRenderer is the renderer the program asks GTK for (GSK_RENDERER);
// none leaves GTK's own choice, or the user's. engineAcceleration says whether the web engine
// composites with hardware acceleration. displayGL says whether GTK needs GL on the display at
// all: GTK sets GL up when it opens the display, loading the driver even for a cairo window, so
// this only counts when the choice is made before that.
struct RenderingSettings {
  std::optional<std::string> gtkRenderer;
  bool engineAcceleration = true;
  bool displayGL = true;

  bool operator==(const RenderingSettings&) const = default;
};

// A hardware driver keeps GTK's GL renderer and the engine's acceleration. Without one (software
// GL or none) both are costly and buy nothing: GTK draws with cairo and the engine paints without
// compositing, which takes far less memory and starts sooner. The user's overrides win.
RenderingSettings chooseRendering(const GLProbe& probe, const RenderingOverrides& overrides);

// The settings this process runs with: set once at start, before any window is shown, and read
// where web views are made. Until set, GTK's and the engine's defaults. Main thread.
const RenderingSettings& currentRendering();
void setCurrentRendering(RenderingSettings settings);

}  // namespace platform
