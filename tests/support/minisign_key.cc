/*
 * Makes a minisign key pair without a password in a temporary folder of its own, and signs data
 * with it, running the minisign program synchronously. The constructor generates the pair and
 * keeps the public key file's second line. sign writes the bytes to a fixed file in the folder and
 * passes it to signFile, which runs minisign -S and reads back the signature text. Failures set
 * failure_ instead of throwing. The destructor removes the fixed file names and then the folder.
 */
#include "tests/support/minisign_key.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <utility>

namespace tn::testing {

namespace {

std::optional<std::string> readFile(const std::string& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
  std::string text(contents, length);
  g_free(contents);
  return text;
}

}  // namespace

MinisignKey::MinisignKey() {
  gchar* made = g_dir_make_tmp("tn-minisign-XXXXXX", nullptr);
  if (!made) {
    failure_ = "no folder for the key pair";
    return;
  }
  folder_ = made;
  g_free(made);
  // If generation fails, run has already set failure_ and publicKeyLine_ stays empty, so made() is
  // false.
  if (!run({"-G", "-W", "-p", folder_ + "/key.pub", "-s", folder_ + "/key.sec"})) return;
  const auto text = readFile(folder_ + "/key.pub");
  // The file is a comment line, then the key's base64 line.
  const auto lineStart = text ? text->find('\n') : std::string::npos;
  if (lineStart == std::string::npos) {
    failure_ = "minisign wrote no public key";
    return;
  }
  std::string line = text->substr(lineStart + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  publicKeyLine_ = std::move(line);
}

MinisignKey::~MinisignKey() {
  if (folder_.empty()) return;
  // Only these four names are removed. g_rmdir fails on a folder that still holds anything else,
  // and that folder is left behind.
  for (const char* name : {"key.pub", "key.sec", "file", "file.minisig"}) g_remove((folder_ + "/" + name).c_str());
  g_rmdir(folder_.c_str());
}

std::optional<std::string> MinisignKey::sign(const std::string& bytes, const std::vector<std::string>& options) {
  // Every call writes the same file, so each sign replaces the bytes of the one before.
  const std::string path = folder_ + "/file";
  if (!g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    failure_ = "cannot write the file to sign";
    return std::nullopt;
  }
  return signFile(path, options);
}

std::optional<std::string> MinisignKey::signFile(const std::string& path, const std::vector<std::string>& options,
                                                 const std::string& signaturePath) {
  const std::string written = signaturePath.empty() ? folder_ + "/file.minisig" : signaturePath;
  // Removed first, so a signature left by an earlier call is never read back as this call's.
  g_remove(written.c_str());
  std::vector<std::string> arguments = {"-S", "-s", folder_ + "/key.sec", "-m", path, "-x", written};
  arguments.insert(arguments.end(), options.begin(), options.end());
  if (!run(std::move(arguments))) return std::nullopt;
  auto text = readFile(written);
  if (!text) failure_ = "minisign wrote no signature";
  return text;
}

bool MinisignKey::run(std::vector<std::string> arguments) {
  // The arguments are taken by value so that argv can point into their writable data() for the
  // spawn.
  std::vector<char*> argv = {const_cast<char*>("minisign")};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  gchar* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // Standard input is /dev/null (GLib's default), so minisign never waits for a password.
  const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                                    nullptr, nullptr, nullptr, &errors, &status, &error);
  const std::string said = errors ? errors : "";
  g_free(errors);
  if (!ran) {
    failure_ = std::string("cannot run minisign: ") + (error ? error->message : "?");
    g_clear_error(&error);
    return false;
  }
  // The wait-status check fails on a nonzero exit or on death by a signal. minisign's standard
  // error is then kept in failure_.
  if (!g_spawn_check_wait_status(status, nullptr)) {
    failure_ = "minisign failed: " + said;
    return false;
  }
  return true;
}

}  // namespace tn::testing
