// The choice's one debug line can be switched on alone: G_MESSAGES_DEBUG=tallynest-rendering.
#define G_LOG_DOMAIN "tallynest-rendering"

#include "platform/gtk/gl_probe.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/glib_ptr.h"

namespace platform::gtk {
namespace {

constexpr const char* kDisplayRendererKey = "gsk-renderer";

bool accessible(const std::filesystem::path& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; }

RenderingOverrides overridesFromEnvironment() {
  return RenderingOverrides::fromEnvironment([](const char* name) { return g_getenv(name); });
}

// The choice made before the display opened, waiting for the display. Main thread.
std::optional<RenderingSettings>& choiceBeforeDisplay() {
  static std::optional<RenderingSettings> choice;
  return choice;
}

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

void chooseRenderingBeforeDisplay(const std::string& devRoot) {
  const auto overrides = overridesFromEnvironment();
  if (!overrides.decidesEverything() && gpuDevicePresent(devRoot)) return;
  const RenderingSettings settings = chooseRendering(GLProbe{}, overrides);
  if (!settings.displayGL) {
    const char* flags = g_getenv("GDK_DEBUG");
    const std::string value = flags && *flags ? std::string(flags) + ":gl-disable" : std::string("gl-disable");
    g_setenv("GDK_DEBUG", value.c_str(), TRUE);
    // Nor does the engine need GPU buffers to hand its frames over: without them its processes
    // never load the GL driver (about 15 MB less here). The user's own setting is kept.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  }
  choiceBeforeDisplay() = settings;
}

void applyRenderingChoice(GdkDisplay* display) {
  const gint64 start = g_get_monotonic_time();
  GLProbe probe;
  RenderingSettings settings;
  if (auto& early = choiceBeforeDisplay()) {
    settings = *early;
    early.reset();
  } else {
    const auto overrides = overridesFromEnvironment();
    if (!overrides.decidesEverything()) probe = probeGL(display);
    settings = chooseRendering(probe, overrides);
    // GTK set GL up when it opened the display; the choice can no longer take that back.
    settings.displayGL = true;
  }
  const gint64 probeMicroseconds = g_get_monotonic_time() - start;
  // GTK asks the display for a renderer name before it reads GSK_RENDERER. Set there rather than
  // in the environment, the choice needs no setenv while GLib's threads already run.
  if (settings.gtkRenderer && display) {
    g_object_set_data_full(G_OBJECT(display), kDisplayRendererKey, g_strdup(settings.gtkRenderer->c_str()), g_free);
  }
  g_debug("rendering: GL %s \"%s\" (probe %" G_GINT64_FORMAT " us) -> GTK renderer %s, engine acceleration %s, display GL %s",
          kindName(probe.kind), probe.renderer.c_str(), probeMicroseconds,
          settings.gtkRenderer ? settings.gtkRenderer->c_str() : "unchanged", settings.engineAcceleration ? "on" : "off",
          settings.displayGL ? "on" : "off");
  setCurrentRendering(settings);
}

}  // namespace platform::gtk
