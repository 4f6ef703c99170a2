// The listener's states (Closed, Listening, Waiting, Queued) and every transition between them,
// driven through the module's methods and real connections to its port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <vector>

#include "tests/integration/modules/loopback_oauth/loopback_fixture.h"

namespace loopback_oauth::testing {
namespace {

using namespace std::chrono_literals;

void expectRejection(const runtime::Rejection& rejection, const std::string& code, const std::string& message) {
  EXPECT_EQ(rejection.code, code);
  EXPECT_EQ(rejection.message, message);
  EXPECT_FALSE(rejection.error.has_value());
}

class LoopbackStateTest : public LoopbackFixture {};

// The descriptor of this process bound to 127.0.0.1:port, or -1.
int listeningDescriptor(std::uint16_t port) {
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
        ntohs(address.sin_port) == port) {
      return fd;
    }
  }
  return -1;
}

TEST_F(LoopbackStateTest, StartResolvesTheLoopbackRedirectUriForThePath) {
  struct Case {
    std::string path;
  };
  for (const Case& c : std::vector<Case>{{"/"}, {"/oauth/callback"}, {"/cb/"}, {"/caf\xC3\xA9 x"}}) {
    SCOPED_TRACE(c.path);
    const std::string uri = listen(c.path);
    const std::uint16_t port = portOf(uri);
    ASSERT_NE(port, 0);
    EXPECT_EQ(uri, "http://127.0.0.1:" + std::to_string(port) + c.path);
    EXPECT_TRUE(listening());
  }
}

TEST_F(LoopbackStateTest, InvalidPathIsRefusedAndLeavesAWaitingListenerAsItWas) {
  const std::string uri = listen();
  auto waiter = waitForCallback(30000);
  ASSERT_TRUE(pending(waiter));
  const std::uint64_t before = generation();
  for (const runtime::Value& path : std::vector<runtime::Value>{"", "cb", "/a?b", "/a#b", "?", nullptr, 5, true}) {
    SCOPED_TRACE(path.dump());
    expectRejection(rejected(start(path)), "invalid_callback_path", "Google Sign-In callback path is invalid.");
  }
  EXPECT_EQ(generation(), before);
  EXPECT_TRUE(pending(waiter));
  auto response = exchange(portOf(uri), kCallbackRequest);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(resolvedString(waiter), uri + "?code=1&state=2");
}

TEST_F(LoopbackStateTest, StartWhileListeningMovesToANewPort) {
  const std::string first = listen();
  const std::string second = listen();
  EXPECT_NE(portOf(first), portOf(second));
  EXPECT_TRUE(refused(portOf(first)));
  EXPECT_FALSE(refused(portOf(second)));
}

TEST_F(LoopbackStateTest, StartWhileWaitingCancelsTheWaiter) {
  const std::string first = listen();
  auto waiter = waitForCallback(30000);
  ASSERT_TRUE(pending(waiter));
  const std::string second = listen();
  expectRejection(rejected(waiter), "oauth_cancelled", "Google Sign-In was cancelled.");
  EXPECT_TRUE(refused(portOf(first)));
  EXPECT_NE(first, second);
}

TEST_F(LoopbackStateTest, StartWhileQueuedDropsTheQueuedCallback) {
  const std::string first = listen();
  ASSERT_EQ(exchange(portOf(first), kCallbackRequest)->status, 200);
  listen();
  // A fresh waiter: no old URL is handed to it, so it times out.
  expectRejection(rejected(waitForCallback(1)), "oauth_timeout", "Google Sign-In timed out. Please try again.");
}

TEST_F(LoopbackStateTest, StartThatCannotCreateItsSocketLeavesTheModuleClosed) {
#if defined(__SANITIZE_ADDRESS__)
  // The descriptor limit below is the whole process's: the undefined-behaviour checker's probe of
  // an object it has not seen before opens a pipe, fails inside the window, and reports a type
  // error that is not there. The normal and the thread-sanitizer builds run this test.
  GTEST_SKIP() << "the sanitizers' own descriptors fall under this test's limit";
#endif
  // The same path once with every descriptor to spare (a start that cancels a waiter and closes
  // a listener), so that the sanitizers' first look at its objects, which needs a descriptor of
  // its own, is not taken inside the limited window below.
  listen();
  auto warmUp = waitForCallback(30000);
  const std::uint16_t port = portOf(listen());
  rejected(warmUp);
  rejected(start(nullptr));

  auto waiter = waitForCallback(30000);
  ASSERT_TRUE(pending(waiter));

  // The start closes the old listener before it makes its socket; with the limit at the old
  // listener's number and every number below it in use, that socket cannot be created.
  const int listenerFd = listeningDescriptor(port);
  ASSERT_GE(listenerFd, 0);
  const int lowestFree = dup(0);
  ASSERT_GT(lowestFree, listenerFd);
  close(lowestFree);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(listenerFd);
  // The limit holds only while the start runs on the module queue; this thread waits outside
  // any main-loop work meanwhile.
  auto failed = std::make_shared<std::optional<runtime::Settlement>>();
  auto promise = runtime::makePromise([failed](runtime::Settlement settlement) { *failed = std::move(settlement); });
  std::promise<bool> limitedStart;
  module_->methodQueue()->async([&, module = module_] {
    const bool limitTaken = setrlimit(RLIMIT_NOFILE, &limited) == 0;
    module->start("/cb", promise.resolve, promise.reject);
    setrlimit(RLIMIT_NOFILE, &saved);
    limitedStart.set_value(limitTaken);
  });
  ASSERT_TRUE(limitedStart.get_future().get());

  expectRejection(rejected(waiter), "oauth_cancelled", "Google Sign-In was cancelled.");
  expectRejection(rejected(failed), "listener_start_failed", "Could not create the Google Sign-In listener.");
  EXPECT_FALSE(listening());
  expectRejection(rejected(waitForCallback(1000)), "listener_not_running", "Google Sign-In listener is not running.");
}

TEST_F(LoopbackStateTest, WaitWithoutListenerIsRefused) {
  expectRejection(rejected(waitForCallback(1000)), "listener_not_running", "Google Sign-In listener is not running.");
  EXPECT_EQ(generation(), 0u);
}

TEST_F(LoopbackStateTest, SecondWaitIsRefusedAndTheFirstStillResolves) {
  const std::string uri = listen();
  auto first = waitForCallback(30000);
  expectRejection(rejected(waitForCallback(30000)), "listener_wait_in_progress",
                  "Google Sign-In is already waiting for a callback.");
  EXPECT_TRUE(pending(first));
  ASSERT_EQ(exchange(portOf(uri), kCallbackRequest)->status, 200);
  EXPECT_EQ(resolvedString(first), uri + "?code=1&state=2");
}

TEST_F(LoopbackStateTest, CallbackBeforeWaitIsQueuedForTheNextWait) {
  const std::string uri = listen();
  ASSERT_EQ(exchange(portOf(uri), kCallbackRequest)->status, 200);
  EXPECT_TRUE(refused(portOf(uri)));
  EXPECT_FALSE(listening());
  const std::uint64_t before = generation();
  EXPECT_EQ(resolvedString(waitForCallback(1000)), uri + "?code=1&state=2");
  EXPECT_EQ(generation(), before);
  expectRejection(rejected(waitForCallback(1000)), "listener_not_running", "Google Sign-In listener is not running.");
}

TEST_F(LoopbackStateTest, CallbackWhileWaitingResolvesAndClosesThePort) {
  const std::string uri = listen();
  auto waiter = waitForCallback(30000);
  ASSERT_TRUE(pending(waiter));
  ASSERT_EQ(exchange(portOf(uri), kCallbackRequest)->status, 200);
  EXPECT_EQ(resolvedString(waiter), uri + "?code=1&state=2");
  EXPECT_TRUE(refused(portOf(uri)));
  expectRejection(rejected(waitForCallback(1000)), "listener_not_running", "Google Sign-In listener is not running.");
}

TEST_F(LoopbackStateTest, OtherRequestsLeaveListenerAndWaiterAlone) {
  const std::string uri = listen();
  auto waiter = waitForCallback(30000);
  ASSERT_TRUE(pending(waiter));
  const std::uint64_t before = generation();
  for (const char* request : {"GET /other HTTP/1.1\r\n\r\n", "POST /cb HTTP/1.1\r\n\r\n", "garbage\r\n\r\n"}) {
    SCOPED_TRACE(request);
    auto response = exchange(portOf(uri), request);
    ASSERT_TRUE(response);
    EXPECT_NE(response->status, 200);
  }
  EXPECT_EQ(generation(), before);
  EXPECT_TRUE(pending(waiter));
  ASSERT_EQ(exchange(portOf(uri), "GET /cb HTTP/1.1\r\n\r\n")->status, 200);
  EXPECT_EQ(resolvedString(waiter), uri);
}

TEST_F(LoopbackStateTest, TimeOutRejectsClosesThePortAndRefusesLaterConnections) {
  // Anything below 1 ms waits 1 ms.
  for (const runtime::Value& timeout : std::vector<runtime::Value>{0, -5, 0.5, 1}) {
    SCOPED_TRACE(timeout.dump());
    const std::string uri = listen();
    expectRejection(rejected(waitForCallback(timeout)), "oauth_timeout", "Google Sign-In timed out. Please try again.");
    EXPECT_TRUE(refused(portOf(uri)));
    EXPECT_FALSE(listening());
    expectRejection(rejected(waitForCallback(1000)), "listener_not_running", "Google Sign-In listener is not running.");
  }
}

TEST_F(LoopbackStateTest, TimeOutFallsDueAfterItsDelay) {
  listen();
  const auto began = std::chrono::steady_clock::now();
  auto waiter = waitForCallback(1500);
  expectRejection(rejected(waiter, 5s), "oauth_timeout", "Google Sign-In timed out. Please try again.");
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1500ms);
}

TEST_F(LoopbackStateTest, StaleTimerAfterAResolveDoesNotDisturbANewWait) {
  const std::string first = listen();
  auto earlier = waitForCallback(300);
  ASSERT_EQ(exchange(portOf(first), kCallbackRequest)->status, 200);
  EXPECT_EQ(resolvedString(earlier), first + "?code=1&state=2");

  const std::string second = listen();
  auto later = waitForCallback(30000);
  // The first waiter's timer falls due in here and must find a newer generation.
  tn::testing::runMainFor(600ms);
  EXPECT_TRUE(pending(later));
  EXPECT_TRUE(listening());
  ASSERT_EQ(exchange(portOf(second), "GET /cb?late=1 HTTP/1.1\r\n\r\n")->status, 200);
  EXPECT_EQ(resolvedString(later), second + "?late=1");
}

TEST_F(LoopbackStateTest, StopResolvesNullInEveryState) {
  // Closed.
  EXPECT_EQ(resolved(stop()), nullptr);
  // Listening.
  const std::string listeningUri = listen();
  EXPECT_EQ(resolved(stop()), nullptr);
  EXPECT_TRUE(refused(portOf(listeningUri)));
  // Waiting.
  const std::string waitingUri = listen();
  auto waiter = waitForCallback(30000);
  ASSERT_TRUE(pending(waiter));
  EXPECT_EQ(resolved(stop()), nullptr);
  expectRejection(rejected(waiter), "oauth_cancelled", "Google Sign-In was cancelled.");
  EXPECT_TRUE(refused(portOf(waitingUri)));
  // Queued.
  const std::string queuedUri = listen();
  ASSERT_EQ(exchange(portOf(queuedUri), kCallbackRequest)->status, 200);
  EXPECT_EQ(resolved(stop()), nullptr);
  expectRejection(rejected(waitForCallback(1000)), "listener_not_running", "Google Sign-In listener is not running.");
}

TEST_F(LoopbackStateTest, TimeOutThatIsNoNumberChangesNothing) {
  const std::string uri = listen();
  ASSERT_EQ(exchange(portOf(uri), kCallbackRequest)->status, 200);
  const std::uint64_t before = generation();
  for (const runtime::Value& timeout : std::vector<runtime::Value>{nullptr, "100", true, runtime::Value::array()}) {
    SCOPED_TRACE(timeout.dump());
    expectRejection(rejected(waitForCallback(timeout)), "invalid_timeout", "Google Sign-In time-out is invalid.");
  }
  EXPECT_EQ(generation(), before);
  // The queued URL is still there.
  EXPECT_EQ(resolvedString(waitForCallback(1000)), uri + "?code=1&state=2");
}

TEST_F(LoopbackStateTest, TimeOutsPastAnyRangeWaitAsLongAsATimerCan) {
  for (const runtime::Value& timeout : std::vector<runtime::Value>{std::numeric_limits<double>::infinity(), 1e300,
                                                                   9.3e12, std::numeric_limits<std::uint64_t>::max()}) {
    SCOPED_TRACE(timeout.dump());
    const std::string uri = listen();
    auto waiter = waitForCallback(timeout);
    EXPECT_TRUE(pending(waiter));
    ASSERT_EQ(exchange(portOf(uri), kCallbackRequest)->status, 200);
    EXPECT_EQ(resolvedString(waiter), uri + "?code=1&state=2");
  }
  // NaN and -inf are below 1 ms.
  for (const runtime::Value& timeout :
       std::vector<runtime::Value>{std::nan(""), -std::numeric_limits<double>::infinity()}) {
    listen();
    expectRejection(rejected(waitForCallback(timeout)), "oauth_timeout", "Google Sign-In timed out. Please try again.");
  }
}

}  // namespace
}  // namespace loopback_oauth::testing
