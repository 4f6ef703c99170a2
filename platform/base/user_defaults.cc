#include "platform/base/user_defaults.h"

#include "platform/base/console_log.h"
#include "platform/base/data.h"
#include "platform/base/glib_ptr.h"

#include <glib.h>
#include <glib/gstdio.h>

namespace platform {

namespace {

nlohmann::json load(const std::optional<std::string>& file) {
  if (!file) return nlohmann::json::object();
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file->c_str(), &contents, &length, nullptr)) return nlohmann::json::object();
  GCharPtr owned(contents);
  auto values = nlohmann::json::parse(std::string_view(contents, length), nullptr, /*allow_exceptions=*/false);
  return values.is_object() ? values : nlohmann::json::object();
}

}  // namespace

UserDefaults::UserDefaults(std::optional<std::string> file) : file_(std::move(file)), values_(load(file_)) {}

UserDefaults& UserDefaults::standard() {
  // Never destroyed: it may still be used by other threads while static objects are torn down.
  static UserDefaults* const instance = [] {
    GCharPtr file(g_build_filename(g_get_user_config_dir(), "tallynest", "defaults.json", nullptr));
    return new UserDefaults(std::string(file.get()));
  }();
  return *instance;
}

std::unique_ptr<UserDefaults> UserDefaults::inMemory() {
  return std::unique_ptr<UserDefaults>(new UserDefaults(std::nullopt));
}

std::unique_ptr<UserDefaults> UserDefaults::atPath(std::string file) {
  return std::unique_ptr<UserDefaults>(new UserDefaults(std::move(file)));
}

std::optional<nlohmann::json> UserDefaults::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(std::string(key));
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void UserDefaults::set(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  values_[std::string(key)] = std::move(value);
  saveLocked();
}

void UserDefaults::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(std::string(key)) == 0) return;
  saveLocked();
}

void UserDefaults::saveLocked() {
  if (!file_) return;
  GCharPtr folder(g_path_get_dirname(file_->c_str()));
  g_mkdir_with_parents(folder.get(), 0700);
  // Replacement keeps invalid UTF-8 in a stored string from making the whole save fail.
  const std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  auto written = writeAtomically(
      *file_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) consoleLog("UserDefaults: could not save " + *file_ + ": " + written.error().localizedDescription);
}

}  // namespace platform
