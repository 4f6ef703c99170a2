/*
 * Serves HTTP/1.1 to tests on a loopback port chosen by the kernel. One thread accepts
 * connections, and each connection gets its own thread. That thread reads the request head,
 * records the path, and answers from the registered Route, or with 404 if there is none. A body is
 * the route's text, or the repeating byte pattern at the route's size; it may be chunked, held at
 * gateAfter until openGate, or cut at cutAfter with an optional hard reset. The destructor sets
 * stopping_, wakes gate waiters and then the accept loop, and joins every thread.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace tn::testing {

namespace {

// The most bytes written in one pass of the body loop.
constexpr std::size_t kSendBlock = 256 * 1024;

}  // namespace

HttpTestServer::HttpTestServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 64);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // If the pipe fails, both ends become -1; poll ignores a negative descriptor, and the destructor
  // skips its write.
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  gateChanged_.notify_all();
  // Any byte on the pipe makes acceptLoop return.
  if (stopPipe_[1] >= 0) (void)!::write(stopPipe_[1], "x", 1);
  acceptThread_.join();
  // Only the accept thread appends to clients_, and it has been joined, so the vector no longer
  // changes while these threads are joined.
  for (auto& client : clients_) client.join();
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void HttpTestServer::route(std::string path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[std::move(path)] = std::move(route);
}

void HttpTestServer::openGate() {
  {
    std::lock_guard lock(mutex_);
    gateOpen_ = true;
  }
  gateChanged_.notify_all();
}

std::vector<std::string> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string HttpTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpTestServer::patternBytes(std::uint64_t size) {
  std::string bytes(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = patternByte(i);
  return bytes;
}

void HttpTestServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop pipe is checked before accept, so shutdown wins even when a connection is waiting.
    if (fds[1].revents) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Each connection thread closes its own socket once answer returns, whatever path answer took.
    clients_.emplace_back([this, client] {
      answer(client);
      ::close(client);
    });
  }
}

bool HttpTestServer::sendAll(int client, const char* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return instead of SIGPIPE; the loop
    // resends after partial writes.
    const ssize_t sent = ::send(client, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool HttpTestServer::waitForGate() {
  std::unique_lock lock(mutex_);
  // Returns false when woken by shutdown, so answer stops rather than sending the rest of the
  // body.
  gateChanged_.wait(lock, [this] { return gateOpen_ || stopping_; });
  return !stopping_;
}

void HttpTestServer::answer(int client) {
  std::string request;
  char buffer[4096];
  // Reads until the blank line that ends the headers, or until 64 KiB; any request body is left
  // unread.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  // The path is the text between the first two spaces, so "GET /a HTTP/1.1" gives "/a". A request
  // line without two spaces gets no answer.
  const auto firstSpace = request.find(' ');
  const auto secondSpace = request.find(' ', firstSpace + 1);
  if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
  const std::string path = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);

  Route route;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(path);
    if (auto it = routes_.find(path); it != routes_.end()) {
      route = it->second;
    } else {
      route.status = 404;
      route.text = "not found";
    }
  }
  const std::uint64_t size = route.text ? route.text->size() : route.size;
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + " Status\r\nConnection: close\r\n";
  head += route.chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(size) + "\r\n";
  for (const auto& [name, value] : route.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  if (!sendAll(client, head.data(), head.size())) return;

  // The body from a block of the pattern that starts at a multiple of its period.
  static const std::string block = patternBytes(kSendBlock + 251);
  // A cutAfter past the body's size is capped at that size.
  const std::uint64_t stopAt = std::min(size, route.cutAfter.value_or(size));
  std::uint64_t sent = 0;
  bool gatePassed = !route.gateAfter;
  while (sent < stopAt) {
    std::uint64_t limit = stopAt;
    // Before the gate, sending stops at gateAfter. With size 1000 and gateAfter 400, 400 bytes go
    // out, the thread waits for openGate, and then the other 600 follow.
    if (!gatePassed) limit = std::min(limit, *route.gateAfter);
    if (sent == limit && !gatePassed) {
      if (!waitForGate()) return;
      gatePassed = true;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(limit - sent, kSendBlock));
    // Starting at sent % 251 in the block yields the pattern's bytes for offset sent, relying on
    // its 251-byte period. The extra 251 bytes keep a full kSendBlock read inside the block.
    const char* data = route.text ? route.text->data() + sent : block.data() + sent % 251;
    if (route.chunked) {
      char line[32];
      // A chunk's size line is hexadecimal.
      const int n = std::snprintf(line, sizeof line, "%zx\r\n", length);
      if (!sendAll(client, line, static_cast<std::size_t>(n))) return;
    }
    if (!sendAll(client, data, length)) return;
    if (route.chunked && !sendAll(client, "\r\n", 2)) return;
    sent += length;
  }
  // A cut body gets neither the final chunk nor a shutdown. With reset, a zero linger makes the
  // later close send a reset instead of a normal end.
  if (route.cutAfter && *route.cutAfter < size) {
    if (route.reset) {
      linger hard{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    return;
  }
  // The zero-length chunk ends a chunked body; SHUT_WR then signals the end of the response.
  if (route.chunked) sendAll(client, "0\r\n\r\n", 5);
  ::shutdown(client, SHUT_WR);
  // Let the client read to the end before the socket goes.
  while (::recv(client, buffer, sizeof buffer, 0) > 0) {
  }
}

}  // namespace tn::testing
