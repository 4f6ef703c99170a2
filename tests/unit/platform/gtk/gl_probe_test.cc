/*
 * Tests the rendering choice made before a GTK display opens. FakeDevices builds a throwaway
 * folder in place of the device directory. ScopedEnvironment sets or clears environment variables
 * for one case and restores them afterwards. gpuDevicePresent looks in that folder for a GPU
 * device, and chooseRenderingBeforeDisplay may set GDK_DEBUG and WEBKIT_DISABLE_DMABUF_RENDERER.
 * applyRenderingChoice then fixes the settings that currentRendering reports.
 */
#include "platform/gtk/gl_probe.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::gtk {
namespace {

namespace fs = std::filesystem;

// A folder standing in for /dev, holding the named (empty) files.
class FakeDevices {
 public:
  // Each case gets its own folder named after it under the test temp directory, with anything left
  // by an earlier run removed first. That way only the listed files exist. Parent folders are
  // created for nested names, and each file gets a single zero byte.
  FakeDevices(const std::string& name, const std::vector<const char*>& files)
      : root_(fs::path(::testing::TempDir()) / ("gl-probe-" + name)) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const char* file : files) {
      fs::create_directories((root_ / file).parent_path());
      std::ofstream(root_ / file).put('\0');
    }
  }
  ~FakeDevices() { fs::remove_all(root_); }
  std::string path() const { return root_.string(); }

 private:
  fs::path root_;
};

// Sets the variables the choice reads for one case and puts the old values back after it.
class ScopedEnvironment {
 public:
  // The old value is saved before the new one is set. An unset variable is saved as nullopt, so
  // the destructor unsets it again rather than leaving an empty value.
  explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = g_getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) set(name, value);
  }

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      g_setenv(name.c_str(), value->c_str(), TRUE);
    } else {
      g_unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(GLProbeTest, AGPUDeviceIsARenderNodeOrNvidiasControlDevice) {
  // Only a renderD node or nvidiactl counts as a GPU. card0 alone is a display node, and a
  // card-named file deeper in a subfolder does not count.
  const struct {
    const char* name;
    std::vector<const char*> files;
    bool present;
  } cases[] = {
      {"no dri folder", {}, false},
      {"a display node only", {"dri/card0"}, false},
      {"a render node", {"dri/card0", "dri/renderD128"}, true},
      {"nvidia without a render node", {"nvidiactl"}, true},
      {"a folder named like a render node's neighbour", {"dri/by-path/pci-0000:00:02.0-card"}, false},
  };
  for (const auto& c : cases) {
    FakeDevices devices(c.name, c.files);
    EXPECT_EQ(gpuDevicePresent(devices.path()), c.present) << c.name;
  }
}

// Before the display opens, the choice is made only when the display's GL cannot change it, and
// GTK is kept from setting GL up only when nothing would use it.
TEST(GLProbeTest, TheChoiceBeforeTheDisplayOpensNeedsNoLookAtGL) {
  const std::optional<std::string> unset;
  // With no GPU and nothing set by the user, gl-disable is put in GDK_DEBUG, after any existing
  // value and joined with a colon. The dmabuf variable is set to "1" unless the user already gave
  // it a value. When the user sets GSK_RENDERER or a compositing variable, GDK_DEBUG is left alone
  // and the settings column shows what follows.
  const struct {
    const char* name;
    std::vector<const char*> devices;
    std::map<std::string, std::optional<std::string>> environment;
    std::optional<std::string> gdkDebug;  // GDK_DEBUG afterwards
    RenderingSettings settings;           // in force once the display is there
    std::optional<std::string> dmabuf = std::nullopt;  // WEBKIT_DISABLE_DMABUF_RENDERER afterwards
  } cases[] = {
      {"no GPU", {}, {}, "gl-disable", {"cairo", false, false}, "1"},
      {"no GPU, GDK_DEBUG kept", {}, {{"GDK_DEBUG", "nograbs"}}, "nograbs:gl-disable", {"cairo", false, false}, "1"},
      {"no GPU, the user's engine buffers kept",
       {},
       {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
       "gl-disable",
       {"cairo", false, false},
       "0"},
      {"no GPU, the user's GTK renderer", {}, {{"GSK_RENDERER", "ngl"}}, unset, {std::nullopt, false, true}},
      {"no GPU, the user's compositing",
       {},
       {{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}},
       unset,
       {"cairo", true, true}},
      {"a render node and the user's choice of both",
       {"dri/renderD128"},
       {{"GSK_RENDERER", "gl"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}},
       unset,
       {std::nullopt, false, true}},
  };
  for (const auto& c : cases) {
    FakeDevices devices(c.name, c.devices);
    auto environment = c.environment;
    // try_emplace adds nullopt only for variables the row did not name. So each variable the
    // choice reads starts unset unless the row sets it, and all of them are restored afterwards.
    for (const char* name : {"GDK_DEBUG", "GSK_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_FORCE_COMPOSITING_MODE",
                             "WEBKIT_DISABLE_DMABUF_RENDERER"}) {
      environment.try_emplace(name, std::nullopt);
    }
    ScopedEnvironment scoped(environment);
    chooseRenderingBeforeDisplay(devices.path());
    const char* gdkDebug = g_getenv("GDK_DEBUG");
    EXPECT_EQ(gdkDebug ? std::optional<std::string>(gdkDebug) : std::nullopt, c.gdkDebug) << c.name;
    const char* dmabuf = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    EXPECT_EQ(dmabuf ? std::optional<std::string>(dmabuf) : std::nullopt, c.dmabuf) << c.name;
    // No display is passed, so these rows pass only if the choice was already settled before a
    // display opens.
    applyRenderingChoice(nullptr);
    EXPECT_EQ(currentRendering(), c.settings) << c.name;
    // currentRendering is shared state, so it is reset to defaults before the next row.
    setCurrentRendering({});
  }
}

// With a GPU device and nothing decided by the user, the display's GL has to be asked: nothing
// is chosen or changed before it opens.
TEST(GLProbeTest, AGPUDeviceLeavesTheChoiceToTheDisplay) {
  // With a render node and no variables set, GDK_DEBUG and the dmabuf variable must both stay
  // unset, because the decision waits for the display.
  FakeDevices devices("render node", {"dri/renderD128"});
  ScopedEnvironment scoped({{"GDK_DEBUG", std::nullopt},
                            {"GSK_RENDERER", std::nullopt},
                            {"WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt},
                            {"WEBKIT_FORCE_COMPOSITING_MODE", std::nullopt},
                            {"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt}});
  chooseRenderingBeforeDisplay(devices.path());
  EXPECT_EQ(g_getenv("GDK_DEBUG"), nullptr);
  EXPECT_EQ(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"), nullptr);
}

}  // namespace
}  // namespace platform::gtk
