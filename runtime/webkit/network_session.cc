#include "runtime/webkit/network_session.h"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <webkit/webkit.h>

#include "platform/base/glib_ptr.h"

namespace runtime::webkit {
namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

std::string folderUnder(const char* base) {
  platform::GCharPtr path(g_build_filename(base, "tallynest", "web", nullptr));
  return path.get();
}

// Takes the group's and others' rights off everything under folder (not following links).
void closeTree(const std::string& folder) {
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  while (const char* name = g_dir_read_name(dir)) {
    const std::string path = folder + "/" + name;
    GStatBuf info;
    if (g_lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    if (info.st_mode & kOthersBits) g_chmod(path.c_str(), info.st_mode & 07700);
    if (S_ISDIR(info.st_mode)) closeTree(path);
  }
  g_dir_close(dir);
}

// Makes one folder exist with mode 0700; true when it had to be closed to others first.
bool makeOne(const std::string& folder, bool& closed) {
  GStatBuf info;
  if (g_lstat(folder.c_str(), &info) != 0) {
    closed = false;
    return g_mkdir(folder.c_str(), 0700) == 0 || (g_lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
  }
  if (!S_ISDIR(info.st_mode)) return false;
  closed = (info.st_mode & kOthersBits) != 0;
  return !closed || g_chmod(folder.c_str(), 0700) == 0;
}

// The cookie file in the data folder; set once the session exists.
void keepCookies(WebKitNetworkSession* session, const std::string& dataFolder) {
  platform::GCharPtr file(g_build_filename(dataFolder.c_str(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session), file.get(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace

std::string networkDataFolder() { return folderUnder(g_get_user_data_dir()); }
std::string networkCacheFolder() { return folderUnder(g_get_user_cache_dir()); }

bool makePrivateFolder(const std::string& folder) {
  platform::GCharPtr parent(g_path_get_dirname(folder.c_str()));
  platform::GCharPtr base(g_path_get_dirname(parent.get()));
  // The user's own data and cache folders are made as the desktop makes them.
  if (g_mkdir_with_parents(base.get(), 0700) != 0) return false;
  bool parentClosed = false;
  bool closed = false;
  if (!makeOne(parent.get(), parentClosed)) return false;
  if (!makeOne(folder, closed)) return false;
  if (closed) closeTree(folder);
  return true;
}

WebKitNetworkSession* sharedNetworkSession() {
  static WebKitNetworkSession* const session = [] {
    const std::string data = networkDataFolder();
    const std::string cache = networkCacheFolder();
    if (!makePrivateFolder(data)) g_warning("Cannot make the web data folder %s private", data.c_str());
    if (!makePrivateFolder(cache)) g_warning("Cannot make the web cache folder %s private", cache.c_str());
    // The engine's network process writes the storage, cookie and cache files with the mask it
    // starts with. It starts when the session first asks it for something (the cookie storage,
    // just below), so only the files it writes are made the user's alone, and the program's own
    // files (exports) keep the user's mask: the mask is changed only for these few calls.
    const mode_t userMask = umask(077);
    WebKitNetworkSession* made = webkit_network_session_new(data.c_str(), cache.c_str());
    keepCookies(made, data);
    umask(userMask);
    return made;
  }();
  return session;
}

}  // namespace runtime::webkit
