#include "platform/base/user_defaults.h"

#include "platform/base/console_log.h"
#include "platform/base/data.h"
#include "platform/base/dispatch_queue.h"
#include "platform/base/glib_ptr.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// Long enough to gather the frame changes of a drag or the keys of one action into a write,
// short enough that little is at stake if the process dies before it.
constexpr auto kCoalesceDelay = std::chrono::milliseconds(100);

nlohmann::json load(const std::optional<std::string>& file) {
  if (!file) return nlohmann::json::object();
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file->c_str(), &contents, &length, nullptr)) return nlohmann::json::object();
  GCharPtr owned(contents);
  auto values = nlohmann::json::parse(std::string_view(contents, length), nullptr, /*allow_exceptions=*/false);
  return values.is_object() ? values : nlohmann::json::object();
}

// One queue writes for every store: writes are rare and short, and a thread per store is waste.
// Never destroyed, like the stores that use it at exit.
const std::shared_ptr<DispatchQueue>& writeQueue() {
  static const auto* const queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::serial("io.tallynest.defaults"));
  return *queue;
}

}  // namespace

struct UserDefaults::Store : std::enable_shared_from_this<Store> {
  Store(std::optional<std::string> file, FileWriter writer)
      : file(std::move(file)), writer(std::move(writer)), values(load(this->file)) {}

  // Called with mutex held after values changed.
  void changedLocked() {
    ++version;
    if (!file || writeScheduled) return;
    writeScheduled = true;
    writeQueue()->after(kCoalesceDelay, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->write();
    });
  }

  void write() {
    std::lock_guard writing(writeMutex);
    std::string text;
    std::uint64_t snapshot = 0;
    {
      std::lock_guard lock(mutex);
      writeScheduled = false;
      if (!file || version == writtenVersion) return;
      snapshot = version;
      // Replacement keeps invalid UTF-8 in a stored string from making the whole save fail.
      text = values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    }
    GCharPtr folder(g_path_get_dirname(file->c_str()));
    g_mkdir_with_parents(folder.get(), 0700);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    auto written = writer ? writer(*file, bytes) : writeAtomically(*file, bytes);
    if (!written) consoleLog("UserDefaults: could not save " + *file + ": " + written.error().localizedDescription);
    // Tried, even when it failed: the next change schedules another attempt.
    writtenVersion = snapshot;
  }

  const std::optional<std::string> file;  // none: kept in memory only
  const FileWriter writer;

  // Guards values, version and writeScheduled; callers and the write queue share them.
  mutable std::mutex mutex;
  nlohmann::json values;  // always an object
  std::uint64_t version = 0;
  bool writeScheduled = false;

  // Held across one snapshot and its write, so writes from the queue and from synchronize()
  // reach the disk in the order of their snapshots. Guards writtenVersion.
  std::mutex writeMutex;
  std::uint64_t writtenVersion = 0;
};

UserDefaults::UserDefaults(std::shared_ptr<Store> store) : store_(std::move(store)) {}

UserDefaults::~UserDefaults() { synchronize(); }

std::shared_ptr<UserDefaults> UserDefaults::standard() {
  // Never destroyed: it may still be used by other threads while static objects are torn down.
  static const auto* const instance = [] {
    GCharPtr file(g_build_filename(g_get_user_config_dir(), "tallynest", "defaults.json", nullptr));
    auto* defaults = new std::shared_ptr<UserDefaults>(
        new UserDefaults(std::make_shared<Store>(std::string(file.get()), FileWriter())));
    // Whatever path the process takes to exit, the last changes reach the disk.
    std::atexit([] { standard()->synchronize(); });
    return defaults;
  }();
  return *instance;
}

std::unique_ptr<UserDefaults> UserDefaults::inMemory() {
  return std::unique_ptr<UserDefaults>(new UserDefaults(std::make_shared<Store>(std::nullopt, FileWriter())));
}

std::unique_ptr<UserDefaults> UserDefaults::atPath(std::string file, FileWriter writer) {
  return std::unique_ptr<UserDefaults>(new UserDefaults(std::make_shared<Store>(std::move(file), std::move(writer))));
}

std::optional<nlohmann::json> UserDefaults::get(std::string_view key) const {
  std::lock_guard lock(store_->mutex);
  const auto it = store_->values.find(std::string(key));
  if (it == store_->values.end()) return std::nullopt;
  return *it;
}

void UserDefaults::set(std::string_view key, nlohmann::json value) {
  std::lock_guard lock(store_->mutex);
  auto [it, inserted] = store_->values.emplace(std::string(key), nullptr);
  if (!inserted && *it == value) return;
  *it = std::move(value);
  store_->changedLocked();
}

void UserDefaults::remove(std::string_view key) {
  std::lock_guard lock(store_->mutex);
  if (store_->values.erase(std::string(key)) == 0) return;
  store_->changedLocked();
}

void UserDefaults::synchronize() { store_->write(); }

}  // namespace platform
