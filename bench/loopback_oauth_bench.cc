// The loopback sign-in listener end to end, with a client in the same process:
//   1. start -> browser-style GET of the callback -> waitForCallback resolved: p50 and p99.
//   2. 404 answers per second on one listener.
// Promises settle on the main queue, which this program runs, as the UI runtime does.
//
//   loopback_oauth_bench [rounds]

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modules/loopback_oauth/tn_loopback_oauth.h"
#include "runtime/promise.h"

namespace {

using Clock = std::chrono::steady_clock;
using Slot = std::shared_ptr<std::optional<runtime::Settlement>>;

// What a browser sends when the sign-in page redirects it.
constexpr const char* kBrowserHeaders =
    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nUpgrade-Insecure-Requests: 1\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Safari/537.36\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
    "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n"
    "Accept-Encoding: gzip, deflate, br\r\nAccept-Language: en-GB,en;q=0.9\r\n\r\n";

// Runs f on the module's method queue with a fresh promise whose settlement is stored in the
// returned slot. The lambda captures module, so it stays alive until f has run, and the slot is
// shared, so it outlives this call.
template <class F>
Slot call(const std::shared_ptr<loopback_oauth::TNLoopbackOAuth>& module, F f) {
  auto slot = std::make_shared<std::optional<runtime::Settlement>>();
  auto promise = runtime::makePromise([slot](runtime::Settlement settlement) { *slot = std::move(settlement); });
  module->methodQueue()->async([module, f, promise] { f(*module, promise.resolve, promise.reject); });
  return slot;
}

// Spins the default main context until the slot is filled, because promises settle on the main
// queue. A rejection or a value that is not a string exits the whole program with status 1.
std::string awaitString(const Slot& slot) {
  while (!slot->has_value()) g_main_context_iteration(nullptr, TRUE);
  const auto* value = std::get_if<runtime::Value>(&**slot);
  if (!value || !value->is_string()) {
    std::fprintf(stderr, "loopback_oauth_bench: a call failed\n");
    std::exit(1);
  }
  return value->get<std::string>();
}

// One request on its own connection; returns the bytes of the response.
std::size_t request(std::uint16_t port, const std::string& text) {
  // Opens a new connection for each call, sends the text in one send with MSG_NOSIGNAL so a closed
  // peer gives no SIGPIPE, and counts bytes until the peer closes; if connect fails, the result is
  // 0.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::size_t total = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    char buffer[2048];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) total += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return total;
}

std::uint16_t portOf(const std::string& uri) {
  return static_cast<std::uint16_t>(std::stoul(uri.substr(std::string("http://127.0.0.1:").size())));
}

// Uses the nearest rank with rounding. With 1000 samples, p 0.99 gives 0.99 * 999 + 0.5 = 989.51,
// so index 989; p 0.5 gives index 500.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  // An argument below 1 (or a non-number) becomes 1; with no argument there are 1000 rounds.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  auto module = std::make_shared<loopback_oauth::TNLoopbackOAuth>();
  using M = loopback_oauth::TNLoopbackOAuth;

  std::vector<double> millis;
  millis.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    // Each round's time covers starting a new listener, the GET, and the resolution of
    // waitForCallback.
    const auto began = Clock::now();
    const std::string uri = awaitString(
        call(module, [](M& m, runtime::Resolve res, runtime::Reject rej) { m.start("/oauth/callback", res, rej); }));
    auto waiter = call(module, [](M& m, runtime::Resolve res, runtime::Reject rej) { m.waitForCallback(120000, res, rej); });
    // The state differs each round, so a stale result cannot pass. The waiter must return the
    // listener URI followed by exactly this query, still percent-encoded.
    const std::string query = "?state=s" + std::to_string(i) + "&code=4%2F0AeanS0a&scope=email%20openid";
    request(portOf(uri), "GET /oauth/callback" + query + kBrowserHeaders);
    if (awaitString(waiter) != uri + query) {
      std::fprintf(stderr, "loopback_oauth_bench: wrong callback URL\n");
      return 1;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
  }
  std::printf("start -> GET -> waitForCallback resolved, %d rounds: p50 %.3f ms, p99 %.3f ms\n", rounds,
              percentile(millis, 0.50), percentile(millis, 0.99));

  // Second phase: one fresh listener, asked for a path that is not its callback, for two seconds.
  // Every connection that gets any response bytes counts as one answer.
  const std::string uri = awaitString(
      call(module, [](M& m, runtime::Resolve res, runtime::Reject rej) { m.start("/oauth/callback", res, rej); }));
  const std::string notFound = std::string("GET /favicon.ico") + kBrowserHeaders;
  int answers = 0;
  const auto began = Clock::now();
  while (Clock::now() - began < std::chrono::seconds(2)) {
    if (request(portOf(uri), notFound) > 0) ++answers;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  std::printf("404 answers on one listener: %.0f per second\n", answers / seconds);
  return 0;
}
