#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "modules/app_update/update_signature.h"
#include "platform/base/sequence_checker.h"
#include "platform/base/url.h"
#include "platform/base/url_session.h"
#include "platform/ui/workspace.h"
#include "runtime/event_emitter.h"
#include "runtime/module_registry.h"
#include "runtime/promise.h"

// The update module: reports the installed version and build, and downloads an update image into
// the Downloads folder, where it is written once into an unnamed file that takes its fixed name
// when complete, and has the desktop open it, sending TNAppUpdateProgress events while the
// transfer runs. At most one download is pending at a time. When the page gives the image's
// SHA-256, the bytes are hashed as they are written and an image that does not match is dropped
// before it is named or opened. When Info.json carries the publisher's key (TNUpdatePublicKey),
// only an image signed with it for this very version is named or opened: the signature is
// checked before any request, and the image's BLAKE2b-512, hashed as it is written, after it.
//
// Threads: the exported methods run on the method queue the runtime gives the module; the three
// session callbacks and the progress events on the session's delegate queue; the open step on the
// main queue. pendingMutex_ guards the pending download (activeTask_, destinationURL_, resolve_,
// reject_, sha256_, signature_), which the method queue stores and the delegate queue takes.
// session_ is touched on the method queue only. hasListeners_ is written by the listener hooks and
// read on the delegate queue.
//
// The session, once made, lives as long as the process and holds this module as its delegate, so
// a download in flight when the runtime goes still runs to its end, is saved, opened and settled.
class TNAppUpdate : public runtime::EventEmitter, public platform::URLSessionDownloadDelegate {
 public:
  static constexpr const char* kProgressEvent = "TNAppUpdateProgress";

  static void exportMethods(runtime::MethodTable<TNAppUpdate>& table) {
    table.add("getInstalledVersion", &TNAppUpdate::getInstalledVersion);
    table.add("downloadAndOpenDmg", &TNAppUpdate::downloadAndOpenDmg);
  }

  std::vector<std::string> supportedEvents() const override { return {kProgressEvent}; }

  void getInstalledVersion(runtime::Resolve resolve, runtime::Reject reject);
  // options: {sha256: 64 hex digits, either case; signature: the text of the image's .minisig},
  // or null / absent. The signature is checked when Info.json has an update key, and required then.
  void downloadAndOpenDmg(runtime::Value urlString, runtime::Value version, runtime::Value options,
                          runtime::Resolve resolve, runtime::Reject reject);

  // Session callbacks (delegate queue).
  void didWriteData(platform::URLSession& session, platform::URLSessionDownloadTask& task, std::int64_t bytesWritten,
                    std::int64_t totalBytesWritten, std::int64_t totalBytesExpected) override;
  void didFinishDownloadingToFile(platform::URLSession& session, platform::URLSessionDownloadTask& task,
                                  platform::UnnamedFile& file) override;
  void didComplete(platform::URLSession& session, platform::URLSessionDownloadTask& task,
                   const std::optional<platform::Error>& error) override;

 protected:
  void startObserving() override {
    methodSequence_.check("startObserving");
    hasListeners_ = true;
  }
  void stopObserving() override {
    methodSequence_.check("stopObserving");
    hasListeners_ = false;
  }

 private:
  struct Pending {
    std::optional<platform::URL> destinationURL;
    std::optional<std::string> sha256;  // lower case
    std::optional<TNUpdateSignature> signature;
    std::optional<runtime::Resolve> resolve;
    std::optional<runtime::Reject> reject;
  };

  // A new unnamed file in folder for the image, the folder made first when missing.
  static std::expected<platform::UnnamedFile, platform::Error> tn_makeImageFile(const std::string& folder);
  std::shared_ptr<platform::URLSession> tn_session();
  // Takes the pending download when it belongs to task, leaving the module idle; empty otherwise,
  // so a late callback of one download never touches the next one's fields.
  Pending tn_takePending(const platform::URLSessionDownloadTask& task);
  void tn_clearPending();  // with pendingMutex_ held
  static void tn_open(platform::Workspace& workspace, platform::URL destination,
                      std::optional<runtime::Resolve> resolve, std::optional<runtime::Reject> reject);

  std::atomic<bool> hasListeners_{false};
  std::shared_ptr<platform::URLSession> session_;
  std::mutex pendingMutex_;  // guards activeTask_, destinationURL_, sha256_, signature_, resolve_ and reject_
  std::shared_ptr<platform::URLSessionDownloadTask> activeTask_;
  std::optional<platform::URL> destinationURL_;
  std::optional<std::string> sha256_;
  std::optional<TNUpdateSignature> signature_;
  std::optional<runtime::Resolve> resolve_;
  std::optional<runtime::Reject> reject_;
  // The method queue is the runtime's choice: the checker binds to it at the first call.
  [[no_unique_address]] platform::SequenceChecker methodSequence_{"TNAppUpdate"};
  // Bound to the session's delegate queue once the session exists.
  [[no_unique_address]] platform::SequenceChecker delegateSequence_{"TNAppUpdate"};
};
