#include "platform/gtk/gl_probe.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/glib_ptr.h"

namespace platform::gtk {
namespace {

constexpr const char* kDisplayRendererKey = "gsk-renderer";

bool accessible(const std::filesystem::path& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; }

const char* kindName(GLProbe::Kind kind) {
  switch (kind) {
    case GLProbe::Kind::None: return "none";
    case GLProbe::Kind::Software: return "software";
    case GLProbe::Kind::Hardware: return "hardware";
  }
  return "none";
}

}  // namespace

bool gpuDevicePresent(const std::string& devRoot) {
  const std::filesystem::path root(devRoot);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root / "dri", error)) {
    if (entry.path().filename().string().starts_with("renderD") && accessible(entry.path())) return true;
  }
  // The proprietary nvidia driver may run GL without a DRM render node.
  return accessible(root / "nvidiactl");
}

GLProbe probeGLContext(GdkDisplay* display) {
  if (!display) return {};
  GError* error = nullptr;
  GObjectPtr<GdkGLContext> context(gdk_display_create_gl_context(display, &error));
  GErrorPtr createError(error);
  if (!context || !gdk_gl_context_realize(context.get(), &error)) {
    GErrorPtr realizeError(error);
    return {};
  }
  gdk_gl_context_make_current(context.get());
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  GLProbe probe{.kind = GLProbe::Kind::None, .renderer = renderer ? renderer : ""};
  gdk_gl_context_clear_current();
  probe.kind = kindOfGLRenderer(probe.renderer);
  return probe;
}

GLProbe probeGL(GdkDisplay* display) {
  if (!gpuDevicePresent()) return {};
  return probeGLContext(display);
}

void applyRenderingChoice(GdkDisplay* display) {
  const auto overrides = RenderingOverrides::fromEnvironment([](const char* name) { return g_getenv(name); });
  const gint64 start = g_get_monotonic_time();
  const GLProbe probe = overrides.decidesEverything() ? GLProbe{} : probeGL(display);
  const gint64 probeMicroseconds = g_get_monotonic_time() - start;
  const RenderingSettings settings = chooseRendering(probe, overrides);
  // GTK asks the display for a renderer name before it reads GSK_RENDERER. Set there rather than
  // in the environment, the choice needs no setenv while GLib's threads already run.
  if (settings.gtkRenderer && display) {
    g_object_set_data_full(G_OBJECT(display), kDisplayRendererKey, g_strdup(settings.gtkRenderer->c_str()), g_free);
  }
  g_debug("rendering: GL %s \"%s\" (probe %" G_GINT64_FORMAT " us) -> GTK renderer %s, engine acceleration %s",
          kindName(probe.kind), probe.renderer.c_str(), probeMicroseconds,
          settings.gtkRenderer ? settings.gtkRenderer->c_str() : "unchanged", settings.engineAcceleration ? "on" : "off");
  setCurrentRendering(settings);
}

}  // namespace platform::gtk
