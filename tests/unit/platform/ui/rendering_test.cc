/*
 * Tests how rendering settings are chosen from a GL probe and the user's overrides, how GL
 * renderer strings are sorted into none, software or hardware, and how overrides are read from the
 * environment. The last test covers the process-wide current settings and puts the defaults back
 * when it is done.
 */
#include "platform/ui/rendering.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace platform {
namespace {

using Kind = GLProbe::Kind;

// Without hardware GL, and with no user choice, the renderer is forced to "cairo" and both flags
// are false. Hardware GL leaves the renderer unset and both flags true. A renderer the user named
// always comes out unset, because the choice is left to GTK. Turning compositing off without GL
// still yields cairo with both flags false, while forcing it yields true for both.
TEST(RenderingTest, ChoiceFollowsTheProbeUnlessTheUserChose) {
  const GLProbe none{};
  const GLProbe software{Kind::Software, "llvmpipe (LLVM 19.1.7, 256 bits)"};
  const GLProbe hardware{Kind::Hardware, "AMD Radeon Graphics (radeonsi, renoir, LLVM 19.1.7, DRM 3.57)"};
  const struct {
    const char* name;
    GLProbe probe;
    RenderingOverrides overrides;
    RenderingSettings expected;
  } cases[] = {
      {"no GL", none, {}, {"cairo", false, false}},
      {"software GL", software, {}, {"cairo", false, false}},
      {"hardware GL keeps GTK's choice and acceleration", hardware, {}, {std::nullopt, true, true}},
      {"user's GTK renderer on software GL", software, {"ngl", std::nullopt}, {std::nullopt, false, true}},
      {"user's cairo on software GL", software, {"cairo", std::nullopt}, {std::nullopt, false, true}},
      {"user's GTK renderer on hardware GL", hardware, {"cairo", std::nullopt}, {std::nullopt, true, true}},
      {"user forces compositing on software GL", software, {std::nullopt, true}, {"cairo", true, true}},
      {"user forces compositing without GL", none, {std::nullopt, true}, {"cairo", true, true}},
      {"user turns compositing off on hardware GL", hardware, {std::nullopt, false}, {std::nullopt, false, true}},
      {"user turns compositing off without GL", none, {std::nullopt, false}, {"cairo", false, false}},
      {"user chose both on software GL", software, {"gl", true}, {std::nullopt, true, true}},
      {"user chose both on hardware GL", hardware, {"cairo", false}, {std::nullopt, false, true}},
  };
  for (const auto& c : cases) {
    // The case name is streamed into the failure message, so a failing row can be identified.
    EXPECT_EQ(chooseRendering(c.probe, c.overrides), c.expected) << c.name;
  }
}

TEST(RenderingTest, RendererStringTellsSoftwareFromHardware) {
  const struct {
    const char* renderer;
    Kind kind;
  } cases[] = {
      {"", Kind::None},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", Kind::Software},
      {"softpipe", Kind::Software},
      {"Mesa DRI swrast", Kind::Software},
      {"Software Rasterizer", Kind::Software},
      {"zink Vulkan 1.3(llvmpipe (LLVM 19.1.7, 256 bits) (MESA_LLVMPIPE))", Kind::Software},
      {"zink Vulkan 1.3(Intel(R) UHD Graphics 620 (KBL GT2) (MESA_INTEL))", Kind::Hardware},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Kind::Hardware},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", Kind::Hardware},
      {"virgl (AMD Radeon RX 6600)", Kind::Hardware},
  };
  // An empty string means there is no GL. Zink is classified by the driver it wraps: over llvmpipe
  // it counts as software, and over an Intel driver it counts as hardware. Plain vendor strings
  // and the virgl string count as hardware.
  for (const auto& c : cases) EXPECT_EQ(kindOfGLRenderer(c.renderer), c.kind) << c.renderer;
}

TEST(RenderingTest, OverridesAreReadAsTheEngineAndGtkReadThem) {
  using Environment = std::map<std::string, std::string>;
  const struct {
    Environment environment;
    RenderingOverrides expected;
  } cases[] = {
      {{}, {}},
      {{{"GSK_RENDERER", "ngl"}}, {"ngl", std::nullopt}},
      {{{"GSK_RENDERER", ""}}, {}},
      {{{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, {std::nullopt, false}},
      {{{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}}, {}},
      {{{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, {std::nullopt, true}},
      {{{"WEBKIT_FORCE_COMPOSITING_MODE", "0"}}, {}},
      {{{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}, {"WEBKIT_FORCE_COMPOSITING_MODE", "1"}}, {std::nullopt, false}},
      {{{"GSK_RENDERER", "cairo"}, {"WEBKIT_FORCE_COMPOSITING_MODE", "yes"}}, {"cairo", true}},
  };
  for (const auto& c : cases) {
    // The lookup returns a pointer into the case's own map, or nullptr when the name is missing,
    // so the pointer stays valid while the case is read.
    const auto overrides = RenderingOverrides::fromEnvironment([&](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    // An empty GSK_RENDERER and a "0" for either compositing variable count as unset. "yes" forces
    // compositing just as "1" does, and the disable variable wins when both are set.
    EXPECT_EQ(overrides, c.expected) << testing::PrintToString(c.environment);
    // An override decides everything only when both the renderer and acceleration are given.
    EXPECT_EQ(overrides.decidesEverything(), c.expected.gtkRenderer && c.expected.engineAcceleration);
  }
}

TEST(RenderingTest, CurrentSettingsStartAtTheDefaultsAndKeepWhatIsSet) {
  EXPECT_EQ(currentRendering(), RenderingSettings{});
  EXPECT_TRUE(currentRendering().engineAcceleration);
  setCurrentRendering({"cairo", false, false});
  EXPECT_EQ(currentRendering(), (RenderingSettings{"cairo", false, false}));
  // The settings are shared by the whole process, so they are reset to the defaults to keep later
  // tests starting from them.
  setCurrentRendering({});
}

}  // namespace
}  // namespace platform
