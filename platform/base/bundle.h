#pragma once

#include "platform/base/url.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A folder of the application's resources and its information keys.
//
// The main bundle is share/tallynest/ beside the executable's bin/ folder, found through
// /proc/self/exe, so the build tree and an installed tree behave alike. The information keys
// come from "Info.json" in the folder, which the build writes.
//
// Threads: any. A Bundle is immutable; main() and setMain() share one slot under a mutex.
class Bundle {
 public:
  static std::shared_ptr<Bundle> main();
  // Replaces the main bundle (tools and tests); null restores the one beside the executable.
  static void setMain(std::shared_ptr<Bundle> bundle);
  static std::shared_ptr<Bundle> atPath(std::string folder);
  // front laid over under: a resource or Info.json in front wins, what front lacks comes from
  // under's folders (a development run's bundle folder over the installed resources).
  static std::shared_ptr<Bundle> overlaid(std::string front, const Bundle& under);

  // The first folder, where the bundle's own resources are.
  const std::string& resourcePath() const { return folders_.front(); }
  // Every folder a resource is looked for in, first one first; one unless overlaid.
  const std::vector<std::string>& resourceFolders() const { return folders_; }

  // The path of "name.type" (or "name" when type is empty) in the first folder that has such a
  // file. Names that would leave the folder ("..", an absolute name) give none.
  std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
  std::optional<URL> urlForResource(std::string_view name, std::string_view extension) const;

  // The value under key in Info.json, of any JSON type. None when the key, the file, or a
  // well-formed JSON object in it is missing. The file is read on every call.
  std::optional<nlohmann::json> infoValue(std::string_view key) const;

  explicit Bundle(std::string folder) : folders_{std::move(folder)} {}

 private:
  explicit Bundle(std::vector<std::string> folders) : folders_(std::move(folders)) {}

  const std::vector<std::string> folders_;  // never empty
};

}  // namespace platform
