/*
 * Finds the application's resource folders and reads files from them. main() lazily builds, under
 * one mutex, a shared bundle rooted at share/tallynest two levels above the executable, unless
 * setMain() has put another in the slot. overlaid() chains folders, so a lookup tries the front
 * folder before the ones beneath it. pathForResource() turns away names that would leave a folder,
 * then returns the first existing match; urlForResource() and infoValue() build on it.
 */
#include "platform/base/bundle.h"

#include "platform/base/glib_ptr.h"

#include <glib.h>

#include <mutex>

namespace platform {

namespace {

std::mutex& mainMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by mainMutex().
std::shared_ptr<Bundle>& mainSlot() {
  static std::shared_ptr<Bundle> slot;
  return slot;
}

// Example: /opt/x/bin/tallynest gives /opt/x/share/tallynest. When /proc/self/exe cannot be read,
// the relative share/tallynest is used, resolved against the working directory.
std::string folderBesideExecutable() {
  GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return "share/tallynest";
  GCharPtr bin(g_path_get_dirname(exe.get()));
  GCharPtr prefix(g_path_get_dirname(bin.get()));
  GCharPtr folder(g_build_filename(prefix.get(), "share", "tallynest", nullptr));
  return folder.get();
}

// A resource name stays inside the bundle folder: no absolute names, no ".." components.
bool staysInside(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  // The <= bound checks the last component too, the text after the final slash or the whole name:
  // "a/.." and ".." fail, "a..b" passes.
  while (start <= name.size()) {
    const auto end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::shared_ptr<Bundle> Bundle::main() {
  std::lock_guard lock(mainMutex());
  auto& slot = mainSlot();
  // The default is built on first use, and again after setMain(nullptr) has emptied the slot.
  if (!slot) slot = std::make_shared<Bundle>(folderBesideExecutable());
  return slot;
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle) {
  std::lock_guard lock(mainMutex());
  mainSlot() = std::move(bundle);
}

std::shared_ptr<Bundle> Bundle::atPath(std::string folder) { return std::make_shared<Bundle>(std::move(folder)); }

std::shared_ptr<Bundle> Bundle::overlaid(std::string front, const Bundle& under) {
  std::vector<std::string> folders{std::move(front)};
  folders.insert(folders.end(), under.folders_.begin(), under.folders_.end());
  return std::shared_ptr<Bundle>(new Bundle(std::move(folders)));
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
  std::string file(name);
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  if (!staysInside(file)) return std::nullopt;
  for (const auto& folder : folders_) {
    GCharPtr full(g_build_filename(folder.c_str(), file.c_str(), nullptr));
    // The test is for existence only, so a directory of that name also matches.
    if (g_file_test(full.get(), G_FILE_TEST_EXISTS)) return std::string(full.get());
  }
  return std::nullopt;
}

std::optional<URL> Bundle::urlForResource(std::string_view name, std::string_view extension) const {
  auto found = pathForResource(name, extension);
  if (!found) return std::nullopt;
  return URL::fileURLWithPath(*found);
}

std::optional<nlohmann::json> Bundle::infoValue(std::string_view key) const {
  const auto file = pathForResource("Info", "json");
  if (!file) return std::nullopt;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file->c_str(), &contents, &length, nullptr)) return std::nullopt;
  GCharPtr owned(contents);
  // Parsing without exceptions gives a discarded value on malformed text, which then fails the
  // is_object check.
  auto info = nlohmann::json::parse(std::string_view(contents, length), nullptr, /*allow_exceptions=*/false);
  if (!info.is_object()) return std::nullopt;
  const auto it = info.find(std::string(key));
  if (it == info.end()) return std::nullopt;
  return *it;
}

}  // namespace platform
