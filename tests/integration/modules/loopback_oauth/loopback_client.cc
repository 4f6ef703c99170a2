#include "tests/integration/modules/loopback_oauth/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace loopback_oauth::testing {

LoopbackClient::LoopbackClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connect closes the socket, so isConnected() then reports false.
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close();
}

LoopbackClient::~LoopbackClient() { close(); }

void LoopbackClient::send(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    // MSG_NOSIGNAL turns a write to a peer that has closed into an error instead of SIGPIPE.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // Any other error or a zero-byte send stops quietly, and the bytes not yet sent are dropped.
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void LoopbackClient::shutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void LoopbackClient::reset() {
  if (fd_ < 0) return;
  // Lingering on with a zero timeout makes close() send a reset in place of the orderly end.
  const linger abortive{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close();
}

void LoopbackClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LoopbackClient::waitReadable(std::chrono::milliseconds wait) {
  pollfd entry{fd_, POLLIN, 0};
  // poll gives 0 on timeout and -1 on error, and both read as false.
  return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

std::string LoopbackClient::readAll() {
  std::string all;
  char chunk[4096];
  while (fd_ >= 0) {
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    all.append(chunk, static_cast<std::size_t>(got));
  }
  return all;
}

std::optional<HttpResponse> parseResponse(const std::string& raw) {
  const auto headEnd = raw.find("\r\n\r\n");
  // The 12 covers "HTTP/1.1 " and the three status digits.
  if (!raw.starts_with("HTTP/1.1 ") || headEnd == std::string::npos || raw.size() < 12) return std::nullopt;
  HttpResponse response;
  // "HTTP/1.1 404 Not Found" gives 404.
  response.status = std::stoi(raw.substr(9, 3));
  response.head = raw.substr(0, headEnd + 4);
  response.body = raw.substr(headEnd + 4);
  constexpr std::string_view kLength = "\r\nContent-Length: ";
  if (const auto at = response.head.find(kLength); at != std::string::npos) {
    // The search starts at a CRLF, so it matches a header line and never the status line, and it
    // is case-sensitive.
    response.contentLength = std::stoul(response.head.substr(at + kLength.size()));
  }
  return response;
}

std::uint16_t portOf(const std::string& redirectUri) {
  constexpr std::string_view kPrefix = "http://127.0.0.1:";
  if (!redirectUri.starts_with(kPrefix)) return 0;
  return static_cast<std::uint16_t>(std::stoul(redirectUri.substr(kPrefix.size())));
}

// The temporary client connects and closes at once.
bool isRefused(std::uint16_t port) { return !LoopbackClient(port).isConnected(); }

std::optional<HttpResponse> exchange(std::uint16_t port, std::string_view request) {
  LoopbackClient client(port);
  if (!client.isConnected()) return std::nullopt;
  client.send(request);
  client.shutdownWrite();
  return parseResponse(client.readAll());
}

std::size_t openDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

}  // namespace loopback_oauth::testing

namespace loopback_oauth::testing {

std::string describeDescriptors() {
  std::string text;
  std::error_code error;
  // The error_code overloads make a failed read leave the text short instead of throwing inside a
  // failure message.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    text += entry.path().filename().string() + " -> " + std::filesystem::read_symlink(entry.path(), error).string() + "\n";
  }
  return text;
}

}  // namespace loopback_oauth::testing
