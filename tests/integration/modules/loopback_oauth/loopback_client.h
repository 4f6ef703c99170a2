#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace loopback_oauth::testing {

// A plain TCP client of the loopback listener, as a browser or a stray local program would be.
// Blocking; any thread.
class LoopbackClient {
 public:
  // Connects to 127.0.0.1:port; isConnected() tells whether the system accepted the connection.
  explicit LoopbackClient(std::uint16_t port);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool isConnected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void send(std::string_view bytes);
  // No more bytes from us; the listener sees the end of the request.
  void shutdownWrite();
  // Closes with a reset instead of an orderly close.
  void reset();
  void close();
  // True when the response (or the end of the connection) can be read within wait.
  bool waitReadable(std::chrono::milliseconds wait);
  // Everything until the listener closes the connection.
  std::string readAll();

 private:
  int fd_ = -1;
};

// One parsed response.
struct HttpResponse {
  int status = 0;
  std::optional<std::size_t> contentLength;
  std::string head;
  std::string body;
};
std::optional<HttpResponse> parseResponse(const std::string& raw);

// The port of a redirect URI "http://127.0.0.1:PORT/...".
std::uint16_t portOf(const std::string& redirectUri);

// Whether a connection to 127.0.0.1:port is refused.
bool isRefused(std::uint16_t port);

// Sends a whole request, ends our side, and reads the response.
std::optional<HttpResponse> exchange(std::uint16_t port, std::string_view request);

// The open descriptors of this process.
std::size_t openDescriptorCount();
// Each open descriptor and what it refers to, for a failure message.
std::string describeDescriptors();

}  // namespace loopback_oauth::testing
