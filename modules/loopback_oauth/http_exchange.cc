/*
 * Handles the socket side of one loopback HTTP exchange. It makes an accepted connection blocking,
 * reads the request head under a per-receive limit and a whole-exchange limit, and writes one
 * response. Reading and writing are separate steps that share only the socket.
 */
#include "modules/loopback_oauth/http_exchange.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "modules/loopback_oauth/callback_request.h"

namespace loopback_oauth {

namespace {

constexpr std::size_t kChunk = 4096;

void setReceiveTimeout(int socket, std::chrono::microseconds wait) {
  timeval timeout{};
  // Example: 2,500,000 µs gives tv_sec 2 and tv_usec 500,000.
  timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000);
  timeout.tv_usec = static_cast<suseconds_t>(wait.count() % 1'000'000);
  // Zero would mean "wait for ever"; the caller never asks for it.
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

}  // namespace

void prepareClientSocket(int socket) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags >= 0) ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
}

std::vector<std::uint8_t> receiveRequestHead(int socket, std::chrono::steady_clock::time_point accepted) {
  using namespace std::chrono;
  std::vector<std::uint8_t> buffer;
  std::array<std::uint8_t, kChunk> chunk;
  const auto deadline = accepted + kExchangeBound;
  while (buffer.size() < kReceiveCap) {
    // Rounded up, so a fraction of a microsecond left still counts as time left rather than zero.
    const auto left = ceil<microseconds>(deadline - steady_clock::now());
    if (left <= microseconds::zero()) break;
    setReceiveTimeout(socket, std::min<microseconds>(kReceiveWait, left));
    // Never reads past the cap: with 15,000 bytes held, at most 1,384 more are asked for.
    const std::size_t want = std::min(kChunk, kReceiveCap - buffer.size());
    const ssize_t got = ::recv(socket, chunk.data(), want, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;  // the wait for data expired (EAGAIN), or the connection failed
    }
    if (got == 0) break;
    buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + got);
    // The whole buffer is rescanned each time, so a terminator split across two receives is still
    // found.
    if (TNDataContainsHeaderTerminator(buffer)) break;
  }
  return buffer;
}

void TNSendHTTPResponse(int socket, std::int64_t statusCode, std::string_view reason, std::string_view html) {
  const std::string response = formatHTTPResponse(statusCode, reason, html);
  std::size_t position = 0;
  while (position < response.size()) {
    const ssize_t sent = ::send(socket, response.data() + position, response.size() - position, MSG_NOSIGNAL);
    // Zero or an error ends the attempt; the caller closes the socket either way.
    if (sent <= 0) return;
    position += static_cast<std::size_t>(sent);
  }
}

}  // namespace loopback_oauth
