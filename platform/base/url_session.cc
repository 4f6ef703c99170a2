/*
 * Runs each download task on a detached thread of its own with libcurl, writing the body into an
 * UnnamedFile and telling the session's delegate of progress and the end through the session's
 * serial delegate queue. A task goes from Suspended to Running to Completed: resume() starts the
 * thread, and cancel() sets an atomic flag that libcurl's write and progress callbacks read; a
 * task cancelled before it starts is completed at once. run() writes either into a file the caller
 * handed over, which goes to didFinishDownloadingToFile, or into a fresh unnamed file in the
 * temporary folder, which is named, passed as a path to didFinishDownloading and then unlinked.
 * Once run() has a session, each way out of it, a caught exception included, ends in a
 * didComplete; libcurl results are mapped to the URL error domain.
 */
#include "platform/base/url_session.h"

#include <curl/curl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/base/unnamed_file.h"
#include "platform/base/unnamed_file_leftovers.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often progress is reported at most; the last report comes when the transfer ends.
constexpr auto kProgressInterval = std::chrono::milliseconds(16);
// Past this many redirects libcurl stops with CURLE_TOO_MANY_REDIRECTS, which becomes
// kURLErrorHTTPTooManyRedirects.
constexpr long kMaxRedirects = 20;
constexpr long kReceiveBuffer = 512 * 1024;
constexpr const char* kUserAgent = "TallyNest.AI";

void initialiseCurl() {
  static std::once_flag once;
  // curl_global_init must run once before any handle is made and not alongside other threads'
  // calls; call_once makes the first task to run do it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

Error cancelledError() { return Error{kURLErrorDomain, kURLErrorCancelled, "cancelled"}; }

}  // namespace

Error urlErrorForTransferResult(int curlCode, const std::string& detail) {
  // Any libcurl result not listed below stays kURLErrorUnknown.
  long code = kURLErrorUnknown;
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_UNSUPPORTED_PROTOCOL: code = kURLErrorUnsupportedURL; break;
    case CURLE_URL_MALFORMAT: code = kURLErrorBadURL; break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: code = kURLErrorCannotFindHost; break;
    case CURLE_COULDNT_CONNECT: code = kURLErrorCannotConnectToHost; break;
    case CURLE_OPERATION_TIMEDOUT: code = kURLErrorTimedOut; break;
    // The transfer broke off after it had started.
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: code = kURLErrorNetworkConnectionLost; break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: code = kURLErrorBadServerResponse; break;
    case CURLE_TOO_MANY_REDIRECTS: code = kURLErrorHTTPTooManyRedirects; break;
    case CURLE_PEER_FAILED_VERIFICATION: code = kURLErrorServerCertificateUntrusted; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: code = kURLErrorSecureConnectionFailed; break;
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND: code = kURLErrorFileDoesNotExist; break;
    case CURLE_WRITE_ERROR: code = kURLErrorCannotWriteToFile; break;
    default: break;
  }
  // libcurl's error buffer is preferred; when it is empty, the generic text for the code is used.
  std::string description = detail.empty() ? curl_easy_strerror(static_cast<CURLcode>(curlCode)) : detail;
  return Error{kURLErrorDomain, code, std::move(description)};
}

// The state of one running transfer, on the task's own thread.
struct URLSessionDownloadTask::Transfer {
  std::shared_ptr<URLSession> session;
  std::shared_ptr<URLSessionDownloadTask> task;
  CURL* curl = nullptr;
  // Owned by run()'s shared_ptr, which lasts past curl_easy_perform.
  UnnamedFile* file = nullptr;
  // Kept so that run() reports a failed write as kURLErrorCannotWriteToFile, not as libcurl's own
  // write error.
  std::optional<Error> writeError;
  std::int64_t total = 0;
  std::int64_t reported = 0;  // the total at the last report
  // -1 while the length is unknown, and it stays so when the server announces none.
  std::int64_t expected = -1;
  bool expectedKnown = false;
  Clock::time_point lastReport{};
  bool anyReport = false;

  void report() {
    // With total 300 and reported 100, the report carries a chunk of 200.
    const std::int64_t chunk = total - reported;
    reported = total;
    lastReport = Clock::now();
    anyReport = true;
    // Values are copied because the closure runs later on the delegate queue, while this Transfer
    // keeps changing or is gone.
    session->delegateQueue()->async([session = session, task = task, chunk, total = total, expected = expected] {
      session->delegate()->didWriteData(*session, *task, chunk, total, expected);
    });
  }

  static std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& self = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Returning anything but length makes libcurl abort the transfer.
    if (self.task->cancelled_.load(std::memory_order_relaxed)) return CURL_WRITEFUNC_ERROR;
    if (auto written = self.file->writeAll(data, length); !written) {
      self.writeError = written.error();
      return CURL_WRITEFUNC_ERROR;
    }
    // Asked once, at the first chunk, when the headers have come in.
    if (!self.expectedKnown) {
      curl_off_t announced = -1;
      if (curl_easy_getinfo(self.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0) {
        self.expected = static_cast<std::int64_t>(announced);
      }
      self.expectedKnown = true;
    }
    self.total += static_cast<std::int64_t>(length);
    // The first chunk is always reported; later ones at most once per 16 ms.
    if (!self.anyReport || Clock::now() - self.lastReport >= kProgressInterval) self.report();
    return length;
  }

  // Called by libcurl about once a second even while nothing arrives: the moment to notice cancel.
  static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& self = *static_cast<Transfer*>(user);
    // A non-zero return aborts the transfer; run() then sees cancelled_ and reports a cancel
    // instead of libcurl's result.
    return self.task->cancelled_.load(std::memory_order_relaxed) ? 1 : 0;
  }
};

URLSessionDownloadTask::URLSessionDownloadTask(std::weak_ptr<URLSession> session, URL url, std::uint64_t identifier,
                                               std::shared_ptr<UnnamedFile> destination)
    : session_(std::move(session)), url_(std::move(url)), identifier_(identifier), destination_(std::move(destination)) {}

URLSessionDownloadTask::State URLSessionDownloadTask::state() const {
  // mutex_ guards state_, response_ and destination_, which the task thread, the delegate queue
  // and callers touch.
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<URLResponse> URLSessionDownloadTask::response() const {
  std::lock_guard lock(mutex_);
  return response_;
}

void URLSessionDownloadTask::setResponse(URLResponse response) {
  std::lock_guard lock(mutex_);
  response_ = std::move(response);
}

void URLSessionDownloadTask::markCompleted() {
  std::lock_guard lock(mutex_);
  state_ = State::Completed;
}

void URLSessionDownloadTask::resume() {
  {
    std::lock_guard lock(mutex_);
    // A second resume(), or a resume() after a cancel() (which leaves Running), does nothing.
    if (state_ != State::Suspended) return;
    state_ = State::Running;
  }
  try {
    // The thread holds a shared_ptr, so the task lives until run() returns even when the caller
    // lets it go.
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  } catch (const std::system_error& e) {
    // No thread to run on: the task still ends, with an error, as every task does.
    auto session = session_.lock();
    if (!session) return;
    session->delegateQueue()->async([session, task = shared_from_this(), what = std::string(e.what())] {
      task->markCompleted();
      session->delegate()->didComplete(*session, *task, Error{kURLErrorDomain, kURLErrorUnknown, what});
    });
  }
}

void URLSessionDownloadTask::cancel() {
  // Stored before the lock so a running transfer sees it at its next callback.
  cancelled_.store(true);
  bool notStarted;
  {
    std::lock_guard lock(mutex_);
    notStarted = state_ == State::Suspended;
    if (notStarted) {
      // Running so that a later resume() cannot start it.
      state_ = State::Running;  // completed on the delegate queue below
      destination_.reset();
    }
  }
  // A task already started is ended by run() when its callbacks notice the flag.
  if (!notStarted) return;
  auto session = session_.lock();
  if (!session) return;
  session->delegateQueue()->async([session, task = shared_from_this()] {
    task->markCompleted();
    session->delegate()->didComplete(*session, *task, cancelledError());
  });
}

void URLSessionDownloadTask::run() {
  auto session = session_.lock();
  // With the session gone there is no delegate to tell, and nothing is reported.
  if (!session) return;
  auto self = shared_from_this();
  std::shared_ptr<UnnamedFile> file;
  const auto complete = [&](std::optional<Error> error) {
    // A file that was not handed on goes first, so nothing of it outlasts the task's end.
    file.reset();
    session->delegateQueue()->async([session, self, error = std::move(error)] {
      self->markCompleted();
      session->delegate()->didComplete(*session, *self, error);
    });
  };
  try {
    {
      std::lock_guard lock(mutex_);
      // Taken under the lock so cancel() cannot reset it at the same moment.
      file = std::move(destination_);
    }
    const bool given = file != nullptr;
    if (!given) {
      // What an earlier process left there when it ended mid-transfer goes first.
      removeUnnamedFileLeftovers(g_get_tmp_dir());
      // 0600: only this user can read the download.
      auto made = UnnamedFile::create(g_get_tmp_dir(), 0600);
      if (!made) {
        return complete(Error{kURLErrorDomain, kURLErrorCannotCreateFile, made.error().localizedDescription});
      }
      file = std::make_shared<UnnamedFile>(std::move(*made));
    }
    initialiseCurl();
    CurlPtr curl(curl_easy_init());
    if (!curl) return complete(Error{kURLErrorDomain, kURLErrorUnknown, "The transfer could not be set up"});

    Transfer transfer;
    transfer.session = session;
    transfer.task = self;
    transfer.curl = curl.get();
    transfer.file = file.get();
    // libcurl fills this with its message on failure; it must outlive curl_easy_perform.
    char detail[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url_.absoluteString().c_str());
    // A file URL may be fetched when asked for directly.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // Never from the network to a local file, nor to any other scheme.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Less than a byte a second over the stall time is no byte at all in that time.
    const long stallSeconds = static_cast<long>(session->configuration().stallTimeout.count());
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stallSeconds);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, stallSeconds);
    // Keeps libcurl from using signals for its timeouts, which a program with many threads needs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // Without this, libcurl calls no progress function and a stalled transfer would notice no
    // cancel.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode result = curl_easy_perform(c);
    // Reports the bytes since the last throttled report, so the totals end at what was written.
    if (transfer.total != transfer.reported) transfer.report();

    // Cancel is checked first, so a cancelled transfer ends as cancelled whatever libcurl
    // returned; a write error comes before the libcurl result, which would read only as a write
    // failure.
    if (cancelled_.load()) return complete(cancelledError());
    if (transfer.writeError) {
      return complete(Error{kURLErrorDomain, kURLErrorCannotWriteToFile, transfer.writeError->localizedDescription});
    }
    if (result != CURLE_OK) return complete(urlErrorForTransferResult(result, detail));

    // The requested URL, no status and length -1, until libcurl's effective URL after redirects is
    // parsed.
    URLResponse response{url_, std::nullopt, -1};
    char* effective = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
      if (auto parsed = URL::parse(effective)) response.url = std::move(*parsed);
    }
    const std::string scheme = response.url.scheme();
    // A file URL keeps no status code.
    if (scheme == "http" || scheme == "https") {
      long status = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      response.statusCode = status;
    }
    curl_off_t announced = -1;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0) {
      response.expectedContentLength = static_cast<std::int64_t>(announced);
    }
    setResponse(std::move(response));

    if (given) {
      // The file is moved into the closure, so complete() does not drop it; the serial queue gives
      // it to the delegate before didComplete.
      session->delegateQueue()->async([session, self, file = std::move(file)] {
        session->delegate()->didFinishDownloadingToFile(*session, *self, *file);
      });
      return complete(std::nullopt);
    }
    auto location = file->giveName(g_get_tmp_dir(), "tn-download-");
    if (!location) {
      return complete(Error{kURLErrorDomain, kURLErrorCannotCreateFile, location.error().localizedDescription});
    }
    // The delegate must copy or link the file during this call, for the path is unlinked when it
    // returns.
    session->delegateQueue()->async([session, self, path = *location] {
      session->delegate()->didFinishDownloading(*session, *self, path);
      // The delegate has kept what it wanted; the temporary file goes now, as promised.
      ::unlink(path.c_str());
    });
    complete(std::nullopt);
  } catch (const std::exception& e) {
    complete(Error{kURLErrorDomain, kURLErrorUnknown, e.what()});
  }
}

URLSession::URLSession(std::shared_ptr<URLSessionDownloadDelegate> delegate, std::shared_ptr<DispatchQueue> queue,
                       URLSessionConfiguration configuration)
    : delegate_(std::move(delegate)), configuration_(configuration), delegateQueue_(std::move(queue)) {}

std::shared_ptr<URLSession> URLSession::create(std::shared_ptr<URLSessionDownloadDelegate> delegate,
                                               URLSessionConfiguration configuration) {
  // Each session has a serial queue of its own, so its delegate calls come in order, one at a
  // time.
  auto queue = DispatchQueue::serial("io.tallynest.urlsession.delegate");
  // Made with new because the constructor is private; a shared_ptr owner is what weak_from_this()
  // in downloadTask() needs.
  return std::shared_ptr<URLSession>(new URLSession(std::move(delegate), std::move(queue), configuration));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URL& url) {
  const auto identifier = nextIdentifier_.fetch_add(1);
  // Tasks hold the session weakly, so they do not keep it alive; a task whose session has gone
  // reports nothing.
  return std::shared_ptr<URLSessionDownloadTask>(new URLSessionDownloadTask(weak_from_this(), url, identifier, nullptr));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const URL& url, UnnamedFile file) {
  const auto identifier = nextIdentifier_.fetch_add(1);
  return std::shared_ptr<URLSessionDownloadTask>(new URLSessionDownloadTask(
      weak_from_this(), url, identifier, std::make_shared<UnnamedFile>(std::move(file))));
}

}  // namespace platform
