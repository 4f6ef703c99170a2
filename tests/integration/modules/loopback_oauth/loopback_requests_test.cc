// What the listener answers to each kind of request, over real connections.

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modules/loopback_oauth/callback_request.h"
#include "tests/integration/modules/loopback_oauth/loopback_fixture.h"

namespace loopback_oauth::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A request padded with one header line to exactly size bytes.
std::string paddedRequest(std::size_t size) {
  // size must be at least 35, the head's 31 bytes plus the tail's 4; paddedRequest(16383) puts
  // 16,348 'a' between them.
  const std::string head = "GET /cb?pad=1 HTTP/1.1\r\nX-Pad: ";
  const std::string tail = "\r\n\r\n";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

class LoopbackRequestTest : public LoopbackFixture {};

TEST_F(LoopbackRequestTest, EachRequestGetsItsAnswer) {
  struct Case {
    const char* name;
    std::string callbackPath;
    std::string request;
    int status;
    std::optional<std::string> query;  // for 200: what follows the redirect URI
  };
  // The limit falls between 16,383 and 16,384 bytes. An LF-only request is accepted, but LF mixed
  // with CRLF is refused. The method check is case-sensitive, and it gives 405 only when the
  // version is valid. An absolute-form target is matched by its path alone.
  const std::vector<Case> cases = {
      {"bare LF header end", "/cb", "GET /cb?code=1 HTTP/1.1\nHost: x\n\n", 200, "?code=1"},
      {"LF first line, CRLF later lines", "/cb", "GET /cb HTTP/1.1\nHost: x\r\nAccept: */*\r\n\r\n", 400, {}},
      {"fewer than 4 bytes", "/cb", "\n\n", 400, {}},
      {"nothing at all", "/cb", "", 400, {}},
      {"no header end", "/cb", "GET /cb HTTP/1.1\r\nHost: x\r\n", 400, {}},
      {"16,383 bytes", "/cb", paddedRequest(16383), 200, "?pad=1"},
      {"16,384 bytes", "/cb", paddedRequest(16384), 400, {}},
      {"HTTP/1.0", "/cb", "GET /cb HTTP/1.0\r\n\r\n", 200, ""},
      {"HTTP/2", "/cb", "GET /cb HTTP/2\r\n\r\n", 400, {}},
      {"missing version", "/cb", "GET /cb\r\n\r\n", 400, {}},
      {"POST", "/cb", "POST /cb HTTP/1.1\r\n\r\n", 405, {}},
      {"lower-case get", "/cb", "get /cb HTTP/1.1\r\n\r\n", 405, {}},
      {"POST with HTTP/2", "/cb", "POST /cb HTTP/2\r\n\r\n", 400, {}},
      {"/cb", "/cb", "GET /cb HTTP/1.1\r\n\r\n", 200, ""},
      {"/cb with query", "/cb", "GET /cb?code=1&state=2 HTTP/1.1\r\n\r\n", 200, "?code=1&state=2"},
      {"/cb/", "/cb", "GET /cb/ HTTP/1.1\r\n\r\n", 404, {}},
      {"/CB", "/cb", "GET /CB HTTP/1.1\r\n\r\n", 404, {}},
      {"/cb%2F", "/cb", "GET /cb%2F HTTP/1.1\r\n\r\n", 404, {}},
      {"path / with only a query", "/", "GET ?code=1 HTTP/1.1\r\n\r\n", 200, "?code=1"},
      {"absolute form", "/cb", "GET http://example.com:9/cb?code=1 HTTP/1.1\r\n\r\n", 200, "?code=1"},
      {"absolute form, other path", "/cb", "GET https://127.0.0.1/other HTTP/1.1\r\n\r\n", 404, {}},
      {"query holding ?", "/cb", "GET /cb?a=1?b=2 HTTP/1.1\r\n\r\n", 200, "?a=1?b=2"},
      {"invalid UTF-8 in a later header", "/cb", "GET /cb HTTP/1.1\r\nX-Name: \xC3\x28\r\n\r\n", 400, {}},
      {"two spaces in the request line", "/cb", "GET  /cb HTTP/1.1\r\n\r\n", 400, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh listener for every case, on the case's callback path.
    const std::string uri = listen(c.callbackPath);
    const auto response = exchange(portOf(uri), c.request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    // Every answer, whatever its status, carries a Content-Length equal to its body size and
    // closes the connection.
    ASSERT_TRUE(response->contentLength);
    EXPECT_EQ(*response->contentLength, response->body.size());
    EXPECT_NE(response->head.find("\r\nConnection: close\r\n"), std::string::npos);
    if (c.query) {
      // The waiter resolves with the redirect URI followed by whatever came after the path, for
      // example uri + "?code=1&state=2".
      EXPECT_EQ(resolvedString(waitForCallback(1000)), uri + *c.query);
    } else {
      // Refused requests leave the listener open.
      EXPECT_TRUE(listening());
    }
  }
}

// Every byte of each answer, written out here rather than built from the module's own constants,
// so that a changed word, header or length in the module shows.
TEST_F(LoopbackRequestTest, EachAnswerIsExactlyTheseBytes) {
  struct Case {
    const char* request;
    const char* response;
  };
  const Case cases[] = {
      {"GET /cb HTTP/2\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"
       "Content-Type: text/html; charset=utf-8\r\n"
       "Content-Length: 85\r\n"
       "Cache-Control: no-store\r\n"
       "Connection: close\r\n"
       "\r\n"
       "<!doctype html><title>Invalid request</title><p>The sign-in callback was invalid.</p>"},
      {"GET /elsewhere HTTP/1.1\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\n"
       "Content-Type: text/html; charset=utf-8\r\n"
       "Content-Length: 117\r\n"
       "Cache-Control: no-store\r\n"
       "Connection: close\r\n"
       "\r\n"
       "<!doctype html><title>Not found</title>"
       "<p>This local endpoint only accepts the active TallyNest sign-in callback.</p>"},
      {"POST /cb HTTP/1.1\r\n\r\n",
       "HTTP/1.1 405 Method Not Allowed\r\n"
       "Content-Type: text/html; charset=utf-8\r\n"
       "Content-Length: 96\r\n"
       "Cache-Control: no-store\r\n"
       "Connection: close\r\n"
       "\r\n"
       "<!doctype html><title>Method not allowed</title><p>Expected the Google sign-in GET callback.</p>"},
      {"GET /cb?code=1 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\n"
       "Content-Type: text/html; charset=utf-8\r\n"
       "Content-Length: 276\r\n"
       "Cache-Control: no-store\r\n"
       "Connection: close\r\n"
       "\r\n"
       "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
       "content=\"width=device-width,initial-scale=1\"><title>TallyNest sign-in complete</title></head>"
       "<body><main><h1>Sign-in complete</h1><p>You can close this tab and return to TallyNest.</p></main>"
       "</body></html>"},
  };
  // Each case starts the listener anew; the callback, which ends the listening, comes last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const std::uint16_t port = portOf(listen("/cb"));
    LoopbackClient client(port);
    ASSERT_TRUE(client.isConnected());
    client.send(c.request);
    client.shutdownWrite();
    // readAll returns everything up to the listener's close, so the status line, headers and body
    // are compared whole.
    EXPECT_EQ(client.readAll(), c.response);
  }
}

// A silent client and a trickling client take the queue in turn, and a stop queued behind them
// must still run.
TEST_F(LoopbackRequestTest, SlowClientsAreBoundedAndAStopQueuedBehindThemRunsRightAfter) {
  const std::string uri = listen();
  const std::uint16_t port = portOf(uri);
  const auto began = Clock::now();

  LoopbackClient silent(port);
  ASSERT_TRUE(silent.isConnected());
  std::atomic<int> trickled{0};
  std::optional<Clock::time_point> silentAnswered, trickleAnswered;
  int silentStatus = 0, trickleStatus = 0;

  std::thread silentThread([&] {
    // Blocks until the listener answers and closes the connection.
    const auto response = parseResponse(silent.readAll());
    silentAnswered = Clock::now();
    silentStatus = response ? response->status : -1;
  });
  // Sends one byte of a request every 4 seconds until it is answered.
  std::thread trickleThread([&] {
    LoopbackClient trickle(port);
    const std::string request = "GET /cb?code=slow HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (std::size_t i = 0; i < request.size(); ++i) {
      trickle.send(request.substr(i, 1));
      ++trickled;
      // The 4-second wait paces the bytes and ends the loop once the answer arrives.
      if (trickle.waitReadable(4s)) break;
    }
    const auto response = parseResponse(trickle.readAll());
    trickleAnswered = Clock::now();
    trickleStatus = response ? response->status : -1;
  });

  // Queued while the trickling client holds the queue: by its third byte it has been accepted.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return trickled.load() >= 3; }, 20s));
  // Queued behind both slow clients, so it resolves only after they are answered.
  auto stopped = stop();
  EXPECT_EQ(resolved(stopped, 30s), nullptr);
  const auto stopResolved = Clock::now();
  // The threads are joined before their time points and statuses are read.
  silentThread.join();
  trickleThread.join();

  ASSERT_TRUE(silentAnswered && trickleAnswered);
  EXPECT_EQ(silentStatus, 400);
  EXPECT_EQ(trickleStatus, 400);
  // Nothing sent: answered after one 5-second wait for data.
  EXPECT_GE(*silentAnswered - began, 5s);
  // Trickling: answered at the 10-second bound of its own exchange, not when its bytes ran out.
  EXPECT_GE(*trickleAnswered - *silentAnswered, 9500ms);
  // The upper bound leaves room for the 10-second bound plus scheduling delay.
  EXPECT_LT(*trickleAnswered - *silentAnswered, 13s);
  EXPECT_LT(stopResolved - *trickleAnswered, 2s);
  // Once stopped, the port takes no more connections.
  EXPECT_TRUE(refused(port));
}

TEST_F(LoopbackRequestTest, AnIdleSpareConnectionDelaysButDoesNotBlockTheCallback) {
  const std::string uri = listen("/oauth/callback");
  const std::uint16_t port = portOf(uri);
  auto waiter = waitForCallback(60000);
  // The wait is registered before either connection opens.
  ASSERT_TRUE(pending(waiter));

  const auto began = Clock::now();
  LoopbackClient spare(port);  // a browser's pre-opened connection that never sends
  ASSERT_TRUE(spare.isConnected());
  std::optional<HttpResponse> response;
  std::thread browser([&] { response = exchange(port, "GET /oauth/callback?code=4%2F0A&scope=email HTTP/1.1\r\n\r\n"); });
  // The callback is served only after the listener gives up on the idle connection.
  EXPECT_EQ(resolvedString(waiter, 20s), uri + "?code=4%2F0A&scope=email");
  const auto took = Clock::now() - began;
  browser.join();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  // The idle connection is answered 400, as it sent nothing.
  EXPECT_EQ(parseResponse(spare.readAll())->status, 400);
  // At least the 5-second wait for data on the idle connection.
  EXPECT_GE(took, 5s);
  // Printed so the actual delay shows in the test log.
  std::printf("callback behind an idle connection resolved after %.3f s\n",
              std::chrono::duration<double>(took).count());
}

TEST_F(LoopbackRequestTest, AThousandAbandonedConnectionsLeakNothing) {
  // Settles the module's queue thread and its descriptors before counting.
  generation();
  // Counted after the queue has run, so the listener's own descriptors are not yet open.
  const std::size_t before = openDescriptorCount();
  const std::string uri = listen();
  const std::uint16_t port = portOf(uri);
  const std::vector<std::string> payloads = {"", "\x01\x02\xFF garbage", "GET /cb HTTP/1.1\r\nHo", "GET /c",
                                             "POST /cb HTTP/1.1\r\n\r\n", "GET /nope HTTP/1.1\r\n\r\n"};
  // Payloads cycle and closes alternate: i = 0 sends "" and resets, i = 1 sends garbage and
  // closes, and i = 3 is a full exchange answered 404.
  for (int i = 0; i < 1000; ++i) {
    // Every fourth connection waits for its answer, which comes only once the abandoned ones
    // before it were handled; the backlog of 4 then never overflows into slow SYN retries.
    if (i % 4 == 3) {
      const auto response = exchange(port, "GET /elsewhere HTTP/1.1\r\n\r\n");
      ASSERT_TRUE(response) << "connection " << i;
      ASSERT_EQ(response->status, 404);
      continue;
    }
    LoopbackClient client(port);
    ASSERT_TRUE(client.isConnected()) << "connection " << i;
    client.send(payloads[static_cast<std::size_t>(i) % payloads.size()]);
    if (i % 2 == 0) {
      client.reset();
    } else {
      client.close();
    }
  }
  auto waiter = waitForCallback(60000);
  // After the abandoned connections, a real callback is still answered and resolves the waiter.
  ASSERT_EQ(exchange(port, kCallbackRequest)->status, 200);
  EXPECT_EQ(resolvedString(waiter, 60s), uri + "?code=1&state=2");
  // Every descriptor the listener opened has been closed again; the list shows any that were left.
  EXPECT_EQ(openDescriptorCount(), before) << describeDescriptors();
}

TEST_F(LoopbackRequestTest, RandomBytesHonourTheirLength) {
  struct Case {
    runtime::Value length;
    std::optional<std::size_t> count;  // none: rejected
  };
  // 32.9 is truncated to 32, while 0.5 truncates to 0 and is refused; lengths outside 1 to 1024,
  // and values that are not numbers, are refused.
  const std::vector<Case> cases = {
      {1, 1},        {1024, 1024},    {32.9, 32},           {0, {}},       {-1, {}},     {1025, {}},
      {0.5, {}},     {nullptr, {}},   {"32", {}},           {true, {}},    {1e300, {}},  {std::nan(""), {}},
      {std::numeric_limits<double>::infinity(), {}},        {std::numeric_limits<std::uint64_t>::max(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length.dump());
    auto call = getRandomBytes(c.length);
    if (!c.count) {
      const auto rejection = rejected(call);
      EXPECT_EQ(rejection.code, "invalid_length");
      EXPECT_EQ(rejection.message, "Invalid random byte length");
      EXPECT_FALSE(rejection.error);
      continue;
    }
    const runtime::Value bytes = resolved(call);
    ASSERT_TRUE(bytes.is_array());
    EXPECT_EQ(bytes.size(), *c.count);
    // Each element is an unsigned number from 0 to 255.
    for (const auto& byte : bytes) {
      ASSERT_TRUE(byte.is_number_unsigned());
      EXPECT_LE(byte.get<unsigned>(), 255u);
    }
  }
}

TEST_F(LoopbackRequestTest, RandomBytesWhileWaitingLeaveTheListenerAlone) {
  const std::string uri = listen();
  auto waiter = waitForCallback(30000);
  ASSERT_TRUE(pending(waiter));
  // Taken while the waiter is pending; random-byte calls must not move it.
  const std::uint64_t before = generation();
  const auto first = resolved(getRandomBytes(32));
  const auto second = resolved(getRandomBytes(32));
  // Two draws of 32 bytes match with chance 2^-256, so equality means the bytes are not random.
  EXPECT_NE(first, second);
  EXPECT_EQ(generation(), before);
  EXPECT_TRUE(listening());
  EXPECT_TRUE(pending(waiter));
  // The listener still answers the callback and resolves the earlier waiter.
  ASSERT_EQ(exchange(portOf(uri), kCallbackRequest)->status, 200);
  EXPECT_EQ(resolvedString(waiter), uri + "?code=1&state=2");
}

}  // namespace
}  // namespace loopback_oauth::testing
