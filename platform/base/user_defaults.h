#pragma once

#include "platform/base/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// A small persistent store of JSON values under string keys.
//
// standard() is kept in $XDG_CONFIG_HOME/tallynest/defaults.json. A change takes effect in
// memory at once; the file is written later on a queue of its own, so no caller waits for a
// disk: the changes of a burst (a window being dragged) become one write, atomic on disk, so a
// crash never leaves half a file. synchronize() blocks until every change made so far is on
// disk; the destructor does it too, and standard() does it when the process exits. A missing
// or malformed file reads as empty. A failed save keeps the value in memory and is logged on
// the console; the next change tries again.
//
// Threads: any.
//
//   auto defaults = platform::UserDefaults::standard();
//   defaults->set("WindowFrame main", nlohmann::json::array({0, 0, 800, 600}));  // returns at once
//   defaults->synchronize();  // at shutdown: the file now holds it
class UserDefaults {
 public:
  // Puts bytes in the file at path; writeAtomically in the product, a probe in tests.
  using FileWriter =
      std::function<std::expected<void, Error>(const std::string& path, std::span<const std::uint8_t> bytes)>;

  // The user's own; the same object on every call, never destroyed.
  static std::shared_ptr<UserDefaults> standard();
  static std::unique_ptr<UserDefaults> inMemory();
  static std::unique_ptr<UserDefaults> atPath(std::string file, FileWriter writer = {});

  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  std::optional<nlohmann::json> get(std::string_view key) const;
  // Setting the value a key already holds changes nothing and writes nothing.
  void set(std::string_view key, nlohmann::json value);
  void remove(std::string_view key);

  // Writes what is not on disk yet, on the calling thread, and returns once it is there (or
  // the write failed and was logged). Must not be called from the write queue's own work.
  void synchronize();

 private:
  struct Store;
  explicit UserDefaults(std::shared_ptr<Store> store);

  // Shared with the pending write, which holds it weakly and so never outlives it by much.
  const std::shared_ptr<Store> store_;
};

}  // namespace platform
