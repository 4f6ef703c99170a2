#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/dispatch_queue.h"
#include "platform/base/error.h"
#include "platform/base/unnamed_file.h"
#include "platform/base/url.h"

namespace platform {

// The domain of transfer errors, and the codes this session gives within it.
inline constexpr const char* kURLErrorDomain = "URLErrorDomain";
enum URLErrorCode : long {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorBadServerResponse = -1011,
  kURLErrorFileDoesNotExist = -1100,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
  kURLErrorCannotCreateFile = -3000,
  kURLErrorCannotWriteToFile = -3003,
};

// What answered a transfer: the final URL after redirects and, for http and https, the status.
// A file URL gives a plain response with no status. Plain value; any thread.
struct URLResponse {
  URL url;
  std::optional<long> statusCode;  // present exactly for an HTTP response
  std::int64_t expectedContentLength = -1;

  bool isHTTP() const { return statusCode.has_value(); }
};

class URLSession;
class URLSessionDownloadTask;

// How a session transfers. Plain value.
struct URLSessionConfiguration {
  // A transfer (or a connection attempt) that receives no byte for this long fails as timed out.
  std::chrono::seconds stallTimeout{60};
};

// Receives a session's callbacks, one at a time and in order, on the session's delegate queue:
// any number of progress reports, then, for a transfer that ended well, finished, and last
// completed (with an error, or none). Implementations may be called from that queue only.
class URLSessionDownloadDelegate {
 public:
  virtual ~URLSessionDownloadDelegate() = default;

  // bytesWritten: received since the previous report; totalBytesWritten: received so far;
  // totalBytesExpected: the announced size, -1 when unknown. Reported at most every 16 ms, and
  // once more when the transfer ends so the last report carries the final count.
  virtual void didWriteData(URLSession& session, URLSessionDownloadTask& task, std::int64_t bytesWritten,
                            std::int64_t totalBytesWritten, std::int64_t totalBytesExpected) = 0;

  // The body is complete in the file at location; the session deletes it when this returns, so
  // keep it by moving or copying it before then. For tasks that made their own file.
  virtual void didFinishDownloading(URLSession&, URLSessionDownloadTask&, const std::string& /*location*/) {}

  // For a task given its file (downloadTask(url, file)): the body is complete in that file,
  // written but not yet flushed, and the delegate has it now: flush it and put it in place
  // (UnnamedFile::sync and replace), or leave it, and it goes with nothing left behind.
  virtual void didFinishDownloadingToFile(URLSession&, URLSessionDownloadTask&, UnnamedFile& /*file*/) {}

  // The task has ended: error is none after didFinishDownloading, else why it failed (a
  // cancellation is kURLErrorCancelled in kURLErrorDomain).
  virtual void didComplete(URLSession& session, URLSessionDownloadTask& task, const std::optional<Error>& error) = 0;
};

// One download: made by a session, started by resume(), ended by the transfer or cancel().
// Threads: any; mutex_ guards state_, response_ and destination_.
class URLSessionDownloadTask : public std::enable_shared_from_this<URLSessionDownloadTask> {
 public:
  enum class State { Suspended, Running, Completed };

  const URL& originalURL() const { return url_; }
  std::uint64_t taskIdentifier() const { return identifier_; }

  // Starts the transfer; later calls do nothing.
  void resume();
  // Ends the transfer with kURLErrorCancelled; a task that has not started yet reports it too.
  void cancel();

  State state() const;
  // Set once the answer is known, before didFinishDownloading.
  std::optional<URLResponse> response() const;

 private:
  friend class URLSession;
  struct Transfer;
  URLSessionDownloadTask(std::weak_ptr<URLSession> session, URL url, std::uint64_t identifier,
                         std::shared_ptr<UnnamedFile> destination);

  void run();
  void setResponse(URLResponse response);
  void markCompleted();

  const std::weak_ptr<URLSession> session_;
  const URL url_;
  const std::uint64_t identifier_;
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;  // guards state_, response_ and destination_
  State state_ = State::Suspended;
  std::optional<URLResponse> response_;
  // The file the caller gave, until the transfer takes it; none: the task makes its own.
  std::shared_ptr<UnnamedFile> destination_;
};

// Downloads over libcurl: http, https (TLS verified) and file URLs; redirects are followed as a
// browser does, but only to http and https; a transfer that receives no byte for 60 s fails; a
// body shorter than its announced length is an error. The body goes into a temporary file of the
// session's, or, so that it is written only once, into an unnamed file the caller made where the
// body is to stay. A download in flight has no name on disk, so a process that ends mid-transfer
// leaves nothing behind; neither does a transfer that fails or is cancelled. Where the file system
// refuses unnamed files, it is a hidden file that the next download into that folder removes
// (removeUnnamedFileLeftovers).
//
// The session holds its delegate strongly for its whole life and creates its own serial delegate
// queue. Each running task transfers on a thread of its own and posts its callbacks to that queue.
//
//   auto session = platform::URLSession::create(delegate);
//   auto task = session->downloadTask(url);                  // didFinishDownloading(location)
//   auto task = session->downloadTask(url, std::move(file));  // didFinishDownloadingToFile(file)
//   task->resume();
//
// Threads: any.
class URLSession : public std::enable_shared_from_this<URLSession> {
 public:
  static std::shared_ptr<URLSession> create(std::shared_ptr<URLSessionDownloadDelegate> delegate,
                                            URLSessionConfiguration configuration = {});

  std::shared_ptr<URLSessionDownloadTask> downloadTask(const URL& url);
  // The body is written into file, which should be new and empty; the delegate gets it back in
  // didFinishDownloadingToFile. A task that fails or is cancelled closes it.
  std::shared_ptr<URLSessionDownloadTask> downloadTask(const URL& url, UnnamedFile file);

  const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }
  const std::shared_ptr<URLSessionDownloadDelegate>& delegate() const { return delegate_; }
  const URLSessionConfiguration& configuration() const { return configuration_; }

 private:
  friend class URLSessionDownloadTask;
  URLSession(std::shared_ptr<URLSessionDownloadDelegate> delegate, std::shared_ptr<DispatchQueue> queue,
             URLSessionConfiguration configuration);

  const std::shared_ptr<URLSessionDownloadDelegate> delegate_;
  const URLSessionConfiguration configuration_;
  const std::shared_ptr<DispatchQueue> delegateQueue_;
  std::atomic<std::uint64_t> nextIdentifier_{1};
};

// The session's error for a libcurl result code (a CURLcode), with a detail text when libcurl gave
// one. Exposed for tests.
Error urlErrorForTransferResult(int curlCode, const std::string& detail);

}  // namespace platform
