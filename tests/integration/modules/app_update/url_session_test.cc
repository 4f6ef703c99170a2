// The URL session on its own: callback order and queue, progress reports, responses, cancellation.

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/url_session.h"
#include "tests/support/http_test_server.h"
#include "tests/unit/platform/base/temp_folder.h"

namespace tn::testing {
namespace {

// Records every callback; wait() blocks the test until completion. Callbacks on the delegate
// queue; mutex guards everything below it.
class RecordingDelegate : public platform::URLSessionDownloadDelegate {
 public:
  // One didWriteData call: bytes in this chunk, the running total, and the expected size.
  struct Report {
    std::int64_t chunk, total, expected;
  };

  void didWriteData(platform::URLSession& session, platform::URLSessionDownloadTask&, std::int64_t chunk,
                    std::int64_t total, std::int64_t expected) override {
    std::lock_guard lock(mutex);
    // onQueue stays false from the first callback that runs off the session's delegate queue.
    onQueue = onQueue && session.delegateQueue()->isCurrent();
    order.push_back("progress");
    reports.push_back({chunk, total, expected});
  }
  void didFinishDownloading(platform::URLSession& session, platform::URLSessionDownloadTask& task,
                            const std::string& location) override {
    std::lock_guard lock(mutex);
    onQueue = onQueue && session.delegateQueue()->isCurrent();
    order.push_back("finished");
    response = task.response();
    gchar* contents = nullptr;
    gsize length = 0;
    // The body is read inside the callback because the file at location is gone once it returns,
    // which the first test checks.
    if (g_file_get_contents(location.c_str(), &contents, &length, nullptr)) body.assign(contents, length);
    g_free(contents);
    // Kept only so the test can show afterwards that nothing exists there.
    this->location = location;
  }
  // Reads the body from the file, and leaves the file unnamed.
  void didFinishDownloadingToFile(platform::URLSession& session, platform::URLSessionDownloadTask& task,
                                  platform::UnnamedFile& file) override {
    std::lock_guard lock(mutex);
    onQueue = onQueue && session.delegateQueue()->isCurrent();
    order.push_back("finished to file");
    response = task.response();
    char buffer[64 * 1024];
    off_t at = 0;
    // pread reads from offset at until it returns 0 or an error, so the file's own position is not
    // used; each read appends n bytes and moves at forward.
    for (ssize_t n; (n = ::pread(file.fd(), buffer, sizeof buffer, at)) > 0; at += n) body.append(buffer, static_cast<std::size_t>(n));
  }
  void didComplete(platform::URLSession& session, platform::URLSessionDownloadTask&,
                   const std::optional<platform::Error>& error) override {
    std::lock_guard lock(mutex);
    onQueue = onQueue && session.delegateQueue()->isCurrent();
    order.push_back("completed");
    this->error = error;
    // done is set and waiters are woken while holding the mutex, so wait() cannot miss the change.
    done = true;
    changed.notify_all();
  }

  // True once didComplete has run, false if 30 seconds pass without it.
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [this] { return done; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool onQueue = true;
  std::vector<std::string> order;
  std::vector<Report> reports;
  std::optional<platform::URLResponse> response;
  std::string body;
  std::string location;
  std::optional<platform::Error> error;
};

// Polls condition, letting other threads run, until it holds or 30 s pass.
bool waitUntil(const std::function<bool()>& condition) {
  // Busy polling with yield and no sleep, ending at a 30-second deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Download {
  // delegate is declared before session, so it is already made when the session is created from
  // it.
  explicit Download(platform::URLSessionConfiguration configuration = {})
      : session(platform::URLSession::create(delegate, configuration)) {}
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<platform::URLSession> session;
};

TEST(URLSessionTest, ReportsThenFinishesThenCompletesOnTheDelegateQueue) {
  HttpTestServer server;
  // A large body, so that progress is reported before finishing; the order check needs at least
  // one progress entry.
  constexpr std::uint64_t kSize = 64 * 1024 * 1024;
  server.route("/big", {.size = kSize});
  Download d;
  auto task = d.session->downloadTask(*platform::URL::parse(server.url("/big")));
  EXPECT_EQ(task->state(), platform::URLSessionDownloadTask::State::Suspended);
  EXPECT_TRUE(server.requests().empty()) << "a task starts only when resumed";
  task->resume();
  ASSERT_TRUE(d.delegate->wait());
  std::lock_guard lock(d.delegate->mutex);
  EXPECT_TRUE(d.delegate->onQueue);
  ASSERT_GE(d.delegate->order.size(), 3u);
  // Second to last must be finished and last completed, so every progress report came before
  // finishing.
  EXPECT_EQ(d.delegate->order[d.delegate->order.size() - 2], "finished");
  EXPECT_EQ(d.delegate->order.back(), "completed");
  EXPECT_FALSE(d.delegate->error.has_value());
  // Chunks add up to the running total, which ends at the size.
  std::int64_t sum = 0;
  for (const auto& report : d.delegate->reports) {
    sum += report.chunk;
    // For example, chunks of 16 and 32 bytes must report totals of 16 and then 48.
    EXPECT_EQ(report.total, sum);
    EXPECT_EQ(report.expected, static_cast<std::int64_t>(kSize));
  }
  EXPECT_EQ(sum, static_cast<std::int64_t>(kSize));
  EXPECT_EQ(d.delegate->body.size(), kSize);
  ASSERT_TRUE(d.delegate->response.has_value());
  EXPECT_TRUE(d.delegate->response->isHTTP());
  EXPECT_EQ(d.delegate->response->statusCode, 200);
  // The temporary file is gone once the callback returned.
  EXPECT_FALSE(g_file_test(d.delegate->location.c_str(), G_FILE_TEST_EXISTS));
}

TEST(URLSessionTest, AFileURLGivesAPlainResponse) {
  gchar* path = nullptr;
  const int fd = g_file_open_tmp("tn-session-XXXXXX", &path, nullptr);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The file is filled through its path after the descriptor from g_file_open_tmp is closed.
  g_file_set_contents(path, "plain", -1, nullptr);
  Download d;
  d.session->downloadTask(*platform::URL::fileURLWithPath(path))->resume();
  ASSERT_TRUE(d.delegate->wait());
  std::lock_guard lock(d.delegate->mutex);
  ASSERT_TRUE(d.delegate->response.has_value());
  EXPECT_FALSE(d.delegate->response->isHTTP());
  EXPECT_EQ(d.delegate->body, "plain");
  ::unlink(path);
  g_free(path);
}

TEST(URLSessionTest, CancellingEndsTheTaskWithCodeMinus999) {
  HttpTestServer server;
  server.route("/gated", {.size = 1024 * 1024, .gateAfter = 1024});
  // Cancelled both before resume, when no request was made, and after the server holds the request
  // at its gate.
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started);
    Download d;
    auto task = d.session->downloadTask(*platform::URL::parse(server.url("/gated")));
    if (started) {
      task->resume();
      while (server.requests().size() < 1) std::this_thread::yield();
    }
    task->cancel();
    ASSERT_TRUE(d.delegate->wait());
    std::lock_guard lock(d.delegate->mutex);
    EXPECT_EQ(d.delegate->order.back(), "completed");
    // A cancelled task never reaches finished, only completed with the error.
    EXPECT_EQ(std::count(d.delegate->order.begin(), d.delegate->order.end(), "finished"), 0);
    ASSERT_TRUE(d.delegate->error.has_value());
    EXPECT_EQ(d.delegate->error->domain, platform::kURLErrorDomain);
    EXPECT_EQ(d.delegate->error->code, platform::kURLErrorCancelled);
  }
  // Releases the response still held at the gate.
  server.openGate();
}

// A task given its file writes the body there and hands it back; ended early (cancelled, or cut
// short by the server) it closes the file. Either way nothing shows in the file's folder, where
// only the delegate could give it a name.
TEST(URLSessionTest, AGivenFileGetsTheBodyAndNothingElseIsLeftInItsFolder) {
  struct Case {
    const char* name;
    const char* path;
    bool cancel;
    const char* finished;  // the callback before "completed", or none
  };
  constexpr std::uint64_t kSize = 4 * 1024 * 1024;
  HttpTestServer server;
  server.route("/whole", {.size = kSize});
  server.route("/gated", {.size = kSize, .gateAfter = kSize / 2});
  server.route("/short", {.size = kSize, .cutAfter = kSize / 2});
  const Case cases[] = {
      {"whole", "/whole", false, "finished to file"},
      {"cancelled half way", "/gated", true, nullptr},
      {"cut short by the server", "/short", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tn::testing::TempFolder folder;
    // An unnamed file in this case's folder; only the delegate could give it a name, and this
    // delegate never does.
    auto file = platform::UnnamedFile::create(folder.path(), 0644);
    ASSERT_TRUE(file);
    Download d;
    // The file is moved into the task, which holds it from here on.
    auto task = d.session->downloadTask(*platform::URL::parse(server.url(c.path)), std::move(*file));
    task->resume();
    if (c.cancel) {
      // Cancels only after the first progress report, so part of the body has already been written
      // to the file.
      ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(d.delegate->mutex);
        return !d.delegate->reports.empty();
      }));
      task->cancel();
    }
    ASSERT_TRUE(d.delegate->wait());
    std::lock_guard lock(d.delegate->mutex);
    EXPECT_TRUE(d.delegate->onQueue);
    ASSERT_GE(d.delegate->order.size(), 2u);
    EXPECT_EQ(d.delegate->order.back(), "completed");
    // A task given a file never calls the plain finished callback.
    EXPECT_EQ(std::count(d.delegate->order.begin(), d.delegate->order.end(), "finished"), 0);
    if (c.finished) {
      EXPECT_EQ(d.delegate->order[d.delegate->order.size() - 2], c.finished);
      EXPECT_FALSE(d.delegate->error.has_value());
      EXPECT_TRUE(d.delegate->body == HttpTestServer::patternBytes(kSize)) << "the body differs";
    } else {
      EXPECT_EQ(std::count(d.delegate->order.begin(), d.delegate->order.end(), "finished to file"), 0);
      EXPECT_TRUE(d.delegate->error.has_value());
    }
    // Whether it finished or ended early, the folder must stay empty.
    EXPECT_TRUE(tn::testing::TempFolder::entries(folder.path()).empty());
  }
  server.openGate();
}

TEST(URLSessionTest, ATransferThatStallsFailsAsTimedOut) {
  HttpTestServer server;
  server.route("/stalls", {.size = 1024 * 1024, .gateAfter = 1024});
  // With a one-second stall timeout and a gate that stops data after 1024 bytes, the task must
  // fail as timed out instead of waiting.
  Download d(platform::URLSessionConfiguration{.stallTimeout = std::chrono::seconds(1)});
  d.session->downloadTask(*platform::URL::parse(server.url("/stalls")))->resume();
  ASSERT_TRUE(d.delegate->wait());
  {
    std::lock_guard lock(d.delegate->mutex);
    ASSERT_TRUE(d.delegate->error.has_value());
    EXPECT_EQ(d.delegate->error->code, platform::kURLErrorTimedOut);
    EXPECT_EQ(std::count(d.delegate->order.begin(), d.delegate->order.end(), "finished"), 0);
  }
  server.openGate();
}

TEST(URLSessionTest, TransferErrorsMapToURLErrors) {
  struct Case {
    int curlCode;
    long code;
  };
  // Each transfer result is paired with the URL error code it must map to; 9999 is expected to
  // give kURLErrorUnknown.
  for (const Case c : {Case{1, platform::kURLErrorUnsupportedURL}, Case{7, platform::kURLErrorCannotConnectToHost},
                       Case{18, platform::kURLErrorNetworkConnectionLost}, Case{28, platform::kURLErrorTimedOut},
                       Case{60, platform::kURLErrorServerCertificateUntrusted}, Case{9999, platform::kURLErrorUnknown}}) {
    SCOPED_TRACE(c.curlCode);
    const auto error = platform::urlErrorForTransferResult(c.curlCode, "");
    EXPECT_EQ(error.domain, platform::kURLErrorDomain);
    EXPECT_EQ(error.code, c.code);
    // Even with an empty message, a description is still filled in.
    EXPECT_FALSE(error.localizedDescription.empty());
  }
  // A message that is given is used unchanged as the description.
  EXPECT_EQ(platform::urlErrorForTransferResult(18, "transfer closed").localizedDescription, "transfer closed");
}

}  // namespace
}  // namespace tn::testing
