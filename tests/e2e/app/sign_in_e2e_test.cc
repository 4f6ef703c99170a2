// The real program's sample page signs in through the loopback listener: the page starts it, a
// browser (here a plain client) follows the redirect URI, and the page receives the callback URL.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/app/page_console.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::PageConsole;
using tn::testing::ProgramRun;
using tn::testing::TestSession;

// The text after prefix on its line of the console, or "".
std::string valueAfter(const std::string& console, const std::string& prefix) {
  // When no newline follows, find returns npos and substr clamps to the end of the text.
  const auto at = console.find(prefix);
  if (at == std::string::npos) return {};
  const auto start = at + prefix.size();
  return console.substr(start, console.find('\n', start) - start);
}

// A GET of url (http://127.0.0.1:PORT/...) on its own connection; the whole response.
std::string browserGet(const std::string& url) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!url.starts_with(kPrefix)) return {};
  // stoul stops at the first non-digit, e.g. "40123/oauth/callback" gives 40123.
  const auto port = static_cast<std::uint16_t>(std::stoul(url.substr(kPrefix.size())));
  // The request target runs from the first '/' after the port, query included, e.g.
  // "/oauth/callback?code=...".
  const std::string target = url.substr(url.find('/', kPrefix.size()));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    // No Connection: close is sent, so the read loop ends only when the listener closes the
    // connection or recv fails. MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE
    // in the test process.
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) response.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return response;
}

TEST(SignInE2ETest, ThePageReceivesTheCallbackURLTheBrowserWasSentTo) {
  TestSession session;
  PageConsole console(session.home() + "/page-console.txt");
  // The sign-in URL is passed at launch, which opens the sample page's sign-in flow.
  ProgramRun program(session, tn::testing::stagedProgram(), console.options({"tallynest://sample/sign-in"}));

  const std::string redirectPrefix = "TNSample info redirect URI ";
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has(redirectPrefix); }, 40s)) << console.text();
  const std::string redirectUri = valueAfter(console.text(), redirectPrefix);
  ASSERT_TRUE(redirectUri.starts_with("http://127.0.0.1:")) << redirectUri;
  ASSERT_TRUE(redirectUri.ends_with("/oauth/callback")) << redirectUri;
  // The callback is sent only once the page is waiting on the listener, with a 120000 ms limit.
  ASSERT_TRUE(tn::testing::runMainUntil(
      [&] { return console.has("TNSample call TNLoopbackOAuth.waitForCallback(120000)"); }, 10s));

  // The percent-encoded "%2F" must come back verbatim, because the line checked below compares the
  // URL exactly as sent.
  const std::string callbackURL = redirectUri + "?code=4%2F0Ae2e&state=e2e";
  const std::string response = browserGet(callbackURL);
  EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
  EXPECT_NE(response.find("<h1>Sign-in complete</h1>"), std::string::npos);

  // The page must report the full callback URL, query included, after the browser response was
  // already checked.
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("TNSample info callback URL " + callbackURL); }, 10s))
      << console.text();
}

}  // namespace
