#include "platform/ui/rendering.h"

#include <glib.h>

#include <algorithm>
#include <array>

namespace platform {
namespace {

// ASCII only: a driver's name is machine text, and the user's locale must not change it.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) { return g_ascii_tolower(c); });
  return out;
}

// Set and not "0": how the web engine itself reads its switches.
bool switchedOn(const char* value) { return value && std::string_view(value) != "0"; }

RenderingSettings& current() {
  static RenderingSettings settings;
  return settings;
}

}  // namespace

GLProbe::Kind kindOfGLRenderer(std::string_view renderer) {
  // Mesa's rasterisers and the generic names drivers give a CPU fallback. A GPU driver seen
  // through another layer (zink on a real device, virgl) is hardware.
  static constexpr std::array<std::string_view, 5> kSoftware{"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                             "lavapipe"};
  const std::string name = lowered(renderer);
  if (name.empty()) return GLProbe::Kind::None;
  for (const auto marker : kSoftware) {
    if (name.find(marker) != std::string::npos) return GLProbe::Kind::Software;
  }
  return GLProbe::Kind::Hardware;
}

RenderingOverrides RenderingOverrides::fromEnvironment(const std::function<const char*(const char*)>& lookup) {
  RenderingOverrides overrides;
  if (const char* renderer = lookup("GSK_RENDERER"); renderer && *renderer) overrides.gtkRenderer = renderer;
  if (switchedOn(lookup("WEBKIT_DISABLE_COMPOSITING_MODE"))) {
    overrides.engineAcceleration = false;
  } else if (switchedOn(lookup("WEBKIT_FORCE_COMPOSITING_MODE"))) {
    overrides.engineAcceleration = true;
  }
  return overrides;
}

RenderingSettings chooseRendering(const GLProbe& probe, const RenderingOverrides& overrides) {
  const bool hardware = probe.kind == GLProbe::Kind::Hardware;
  RenderingSettings settings;
  // The user's GSK_RENDERER is already in the environment GTK reads; the program adds nothing.
  if (!overrides.gtkRenderer && !hardware) settings.gtkRenderer = "cairo";
  settings.engineAcceleration = overrides.engineAcceleration.value_or(hardware);
  // Only when the program itself draws with cairo and the engine composites nothing is GL of no
  // use to anyone; a user's renderer, whatever it is, keeps it.
  settings.displayGL = !(settings.gtkRenderer == "cairo" && !settings.engineAcceleration);
  return settings;
}

const RenderingSettings& currentRendering() { return current(); }

void setCurrentRendering(RenderingSettings settings) { current() = std::move(settings); }

}  // namespace platform
