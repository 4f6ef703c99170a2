#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A small persistent store of JSON values under string keys.
//
// standard() is kept in $XDG_CONFIG_HOME/tallynest/defaults.json; each change is written at
// once, atomically, so a crash never leaves half a file. A missing or malformed file reads as
// empty. A failed save keeps the value in memory and is logged on the console.
//
// Threads: any; mutex_ guards values_ and the file writes, so the file always holds the state
// after the latest change.
class UserDefaults {
 public:
  static UserDefaults& standard();
  static std::unique_ptr<UserDefaults> inMemory();
  static std::unique_ptr<UserDefaults> atPath(std::string file);

  std::optional<nlohmann::json> get(std::string_view key) const;
  void set(std::string_view key, nlohmann::json value);
  void remove(std::string_view key);

 private:
  explicit UserDefaults(std::optional<std::string> file);
  void saveLocked();

  const std::optional<std::string> file_;  // none: kept in memory only
  mutable std::mutex mutex_;               // guards values_ and writes of file_
  nlohmann::json values_;                  // always an object
};

}  // namespace platform
