#include "platform/gtk/gl_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace platform::gtk {
namespace {

namespace fs = std::filesystem;

TEST(GLProbeTest, AGPUDeviceIsARenderNodeOrNvidiasControlDevice) {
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
    const fs::path root = fs::path(::testing::TempDir()) / ("gl-probe-" + std::string(c.name));
    fs::remove_all(root);
    fs::create_directories(root);
    for (const char* file : c.files) {
      fs::create_directories((root / file).parent_path());
      std::ofstream(root / file).put('\0');
    }
    EXPECT_EQ(gpuDevicePresent(root.string()), c.present) << c.name;
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace platform::gtk
