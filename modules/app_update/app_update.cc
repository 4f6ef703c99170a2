#include "modules/app_update/app_update.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "modules/app_update/update_names.h"
#include "modules/app_update/update_signature.h"
#include "platform/base/bundle.h"
#include "platform/base/dispatch_queue.h"
#include "platform/base/file_manager.h"
#include "platform/base/unnamed_file_leftovers.h"
#include "platform/ui/workspace.h"
#include "runtime/arguments.h"

namespace {

constexpr const char* kVersionKey = "CFBundleShortVersionString";
constexpr const char* kBuildKey = "CFBundleVersion";
constexpr const char* kSaveFailed = "Failed to save DMG";
// The publisher's minisign public key (the base64 line of its public key file). Public, not a
// secret; the build's own Info.json has none.
constexpr const char* kUpdateKeyKey = "TNUpdatePublicKey";
constexpr const char* kVersionCommentPrefix = "version:";

struct ChecksumOption {
  bool valid = true;
  std::optional<std::string> sha256;  // lower case
};

// options.sha256 when it is 64 hex digits; no check when options is absent or null, or sha256 is
// absent or null; anything else is invalid, a third argument that is no object too (the digest
// passed bare would otherwise turn the check off).
ChecksumOption checksumOption(const runtime::Value& options) {
  if (options.is_null()) return {};
  if (!options.is_object()) return {.valid = false, .sha256 = std::nullopt};
  const auto found = options.find("sha256");
  if (found == options.end() || found->is_null()) return {};
  const auto text = runtime::stringArgument(*found);
  const auto isHex = [](char c) { return g_ascii_isxdigit(c) != 0; };
  if (!text || text->size() != 64 || !std::all_of(text->begin(), text->end(), isHex)) {
    return {.valid = false, .sha256 = std::nullopt};
  }
  std::string lower = *text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return g_ascii_tolower(c); });
  return {.valid = true, .sha256 = std::move(lower)};
}

std::optional<std::string> nonEmptyInfoString(const platform::Bundle& bundle, const char* key) {
  const auto value = bundle.infoValue(key);
  if (!value || !value->is_string()) return std::nullopt;
  auto text = value->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

const char* refusalMessage(TNUpdateSignatureRefusal refusal) {
  switch (refusal) {
    case TNUpdateSignatureRefusal::Unreadable: return "The update signature cannot be read";
    case TNUpdateSignatureRefusal::Legacy: return "The update signature is of the legacy kind";
    case TNUpdateSignatureRefusal::OtherKey: return "The update is signed with another key";
    case TNUpdateSignatureRefusal::CommentNotSigned: return "The update signature does not verify";
    case TNUpdateSignatureRefusal::OtherVersion: return "The update signature is for another version";
  }
  return "The update signature cannot be read";
}

// The signature the package must carry, checked as far as it can be without the package: none
// when Info.json has no update key (nothing is checked); the refusal's message when it has one
// and options.signature does not pass, or the key itself is no key.
std::expected<std::optional<TNUpdateSignature>, std::string> signatureOption(const platform::Bundle& bundle,
                                                                             const runtime::Value& version,
                                                                             const runtime::Value& options) {
  const auto keyValue = bundle.infoValue(kUpdateKeyKey);
  if (!keyValue) return std::nullopt;
  const auto key =
      keyValue->is_string() ? TNParseUpdatePublicKey(keyValue->get_ref<const std::string&>()) : std::nullopt;
  if (!key) return std::unexpected("This program's update key is not valid");
  const runtime::Value* signature = nullptr;
  if (options.is_object()) {
    if (const auto found = options.find("signature"); found != options.end()) signature = &*found;
  }
  if (!signature || signature->is_null()) return std::unexpected("The update has no signature");
  if (!signature->is_string()) return std::unexpected(refusalMessage(TNUpdateSignatureRefusal::Unreadable));
  // The signed version must be this one exactly: an older signed package is no newer one.
  std::optional<std::string> comment;
  if (version.is_string()) comment = kVersionCommentPrefix + version.get<std::string>();
  auto checked = TNCheckUpdateSignature(*key, signature->get_ref<const std::string&>(), comment);
  if (!checked) return std::unexpected(refusalMessage(checked.error()));
  return std::optional<TNUpdateSignature>(std::move(*checked));
}

}  // namespace

void TNAppUpdate::getInstalledVersion(runtime::Resolve resolve, runtime::Reject) {
  methodSequence_.check("getInstalledVersion");
  const auto version = nonEmptyInfoString(*services().bundle, kVersionKey);
  const auto build = nonEmptyInfoString(*services().bundle, kBuildKey);
  resolve(runtime::Value{{"version", version.value_or("0")}, {"build", build ? TNIntegerValue(*build) : 0}});
}

void TNAppUpdate::downloadAndOpenDmg(runtime::Value urlString, runtime::Value version, runtime::Value options,
                                     runtime::Resolve resolve, runtime::Reject reject) {
  methodSequence_.check("downloadAndOpenDmg");
  const auto text = runtime::stringArgument(urlString);
  if (!text || text->empty()) return reject("E_BAD_URL", "Missing DMG URL");
  const auto url = platform::URL::parse(*text);
  if (!url || url->scheme().empty()) return reject("E_BAD_URL", "Invalid DMG URL");
  auto checksum = checksumOption(options);
  if (!checksum.valid) return reject("E_BAD_CHECKSUM", "Invalid update checksum");
  auto signature = signatureOption(*services().bundle, version, options);
  if (!signature) return reject("E_BAD_SIGNATURE", signature.error());
  {
    std::lock_guard lock(pendingMutex_);
    if (activeTask_) return reject("E_BUSY", "An update download is already in progress");
  }
  const std::string fileName = TNUpdateFileName(TNSanitizedUpdateVersion(version));
  const auto folders = services().files->downloadsDirectories();
  const auto folderURL = folders.empty() ? std::nullopt : platform::URL::fileURLWithPath(folders.front());
  if (!folderURL) return reject("E_DOWNLOADS", "Downloads folder is unavailable");

  // The image is written where it stays, once: into an unnamed file in the Downloads folder
  // (made first when missing, as browsers do), which takes its name when the transfer is done.
  auto file = tn_makeImageFile(folderURL->path());
  if (!file) {
    const std::string& description = file.error().localizedDescription;
    return reject("E_WRITE", description.empty() ? kSaveFailed : description, file.error());
  }
  if (checksum.sha256) file->hashWrittenBytes();
  if (*signature) file->hashWrittenBytesWithBlake2b512();
  auto session = tn_session();
  auto task = session->downloadTask(*url, std::move(*file));
  {
    // Fields first, the task last: the first callback finds the whole pending download.
    std::lock_guard lock(pendingMutex_);
    destinationURL_ = folderURL->appendingPathComponent(fileName);
    sha256_ = std::move(checksum.sha256);
    signature_ = std::move(*signature);
    resolve_ = std::move(resolve);
    reject_ = std::move(reject);
    activeTask_ = task;
  }
  task->resume();
}

std::expected<platform::UnnamedFile, platform::Error> TNAppUpdate::tn_makeImageFile(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return std::unexpected(platform::Error::fromErrno(errno));
  // A hidden file that an earlier download left there, when the program ended mid-transfer on a
  // file system without unnamed files, goes before this one starts.
  platform::removeUnnamedFileLeftovers(folder);
  // Readable by everyone, as any download is.
  return platform::UnnamedFile::create(folder, 0644);
}

std::shared_ptr<platform::URLSession> TNAppUpdate::tn_session() {
  methodSequence_.check("tn_session");
  if (!session_) {
    session_ = platform::URLSession::create(std::static_pointer_cast<TNAppUpdate>(shared_from_this()));
    // Before any task exists, so before any callback can come.
    delegateSequence_.bindTo(session_->delegateQueue());
  }
  return session_;
}

void TNAppUpdate::tn_clearPending() {
  activeTask_.reset();
  destinationURL_.reset();
  sha256_.reset();
  signature_.reset();
  resolve_.reset();
  reject_.reset();
}

TNAppUpdate::Pending TNAppUpdate::tn_takePending(const platform::URLSessionDownloadTask& task) {
  std::lock_guard lock(pendingMutex_);
  if (activeTask_.get() != &task) return {};
  Pending taken{std::move(destinationURL_), std::move(sha256_), std::move(signature_), std::move(resolve_),
                std::move(reject_)};
  tn_clearPending();
  return taken;
}

void TNAppUpdate::didWriteData(platform::URLSession&, platform::URLSessionDownloadTask&, std::int64_t,
                               std::int64_t totalBytesWritten, std::int64_t totalBytesExpected) {
  delegateSequence_.check("didWriteData");
  if (!hasListeners_) return;
  sendEvent(kProgressEvent, runtime::Value{{"bytesWritten", totalBytesWritten}, {"totalBytes", totalBytesExpected}});
}

void TNAppUpdate::didFinishDownloadingToFile(platform::URLSession&, platform::URLSessionDownloadTask& task,
                                             platform::UnnamedFile& file) {
  delegateSequence_.check("didFinishDownloadingToFile");
  Pending taken = tn_takePending(task);
  if (!taken.destinationURL) {
    if (taken.reject) (*taken.reject)("E_DOWNLOAD", "Download destination missing");
    return;
  }
  // An error page is no image: the file is left unnamed and goes, an older image stays.
  if (const auto response = task.response(); response && response->isHTTP()) {
    const long status = *response->statusCode;
    if (status < 200 || status >= 300) {
      if (taken.reject) (*taken.reject)("E_HTTP", "Download failed with HTTP " + std::to_string(status));
      return;
    }
  }
  // Not the image the page asked for: it goes unnamed, like an error page.
  if (taken.sha256 && file.writtenSha256() != taken.sha256) {
    if (taken.reject) (*taken.reject)("E_DOWNLOAD", "The downloaded update does not match its checksum");
    return;
  }
  // Signed by someone else, or altered on its way: it goes unnamed too.
  if (taken.signature) {
    const auto digest = file.writtenBlake2b512();
    if (!digest || !TNUpdateSignatureSignsDigest(*taken.signature, *digest)) {
      if (taken.reject) (*taken.reject)("E_DOWNLOAD", "The downloaded update is not signed by its publisher");
      return;
    }
  }
  auto saved = file.sync();
  if (saved) saved = file.replace(taken.destinationURL->path());
  if (!saved) {
    if (!taken.reject) return;
    const std::string& description = saved.error().localizedDescription;
    (*taken.reject)("E_WRITE", description.empty() ? kSaveFailed : description, saved.error());
    return;
  }
  platform::DispatchQueue::main()->async(
      [workspace = services().workspace, destination = std::move(*taken.destinationURL),
       resolve = std::move(taken.resolve), reject = std::move(taken.reject)]() mutable {
        tn_open(*workspace, std::move(destination), std::move(resolve), std::move(reject));
      });
}

void TNAppUpdate::tn_open(platform::Workspace& workspace, platform::URL destination,
                          std::optional<runtime::Resolve> resolve, std::optional<runtime::Reject> reject) {
  workspace.openURL(
      destination, [destination, resolve = std::move(resolve), reject = std::move(reject)](bool accepted) {
        if (!accepted) {
          if (reject) (*reject)("E_OPEN", "Downloaded DMG but could not open it");
          return;
        }
        if (resolve) (*resolve)(runtime::Value{{"path", destination.path()}, {"uri", destination.absoluteString()}});
      });
}

void TNAppUpdate::didComplete(platform::URLSession&, platform::URLSessionDownloadTask& task,
                              const std::optional<platform::Error>& error) {
  delegateSequence_.check("didComplete");
  if (!error) return;
  Pending taken = tn_takePending(task);
  if (!taken.reject) return;
  if (error->domain == platform::kURLErrorDomain && error->code == platform::kURLErrorCancelled) {
    (*taken.reject)("E_CANCELLED", "Download cancelled", *error);
    return;
  }
  (*taken.reject)("E_DOWNLOAD", error->localizedDescription.empty() ? "Download failed" : error->localizedDescription,
                  *error);
}

TN_EXPORT_MODULE(TNAppUpdate);
