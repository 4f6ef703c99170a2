#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tn::testing {

// A small HTTP/1.1 server on 127.0.0.1, on a port the system chooses, for tests and benchmarks.
// Each path answers as its route says; an unknown path gets 404. One connection per request.
//
//   HttpTestServer server;
//   server.route("/image.dmg", {.size = 4096});
//   download(server.url("/image.dmg"));
//
// Threads: the server accepts and answers on threads of its own; every method may be called from
// any thread. mutex_ guards routes_, requests_ and gateOpen_.
class HttpTestServer {
 public:
  struct Route {
    int status = 200;
    // The body: size bytes of patternByte(i), unless text is given.
    std::uint64_t size = 0;
    std::optional<std::string> text = std::nullopt;
    bool chunked = false;  // no Content-Length; the body goes in chunks
    // Stop after this many body bytes: close the connection (a reset when reset is set).
    std::optional<std::uint64_t> cutAfter = std::nullopt;
    bool reset = false;
    // Send this many body bytes, then wait until openGate() before sending the rest.
    std::optional<std::uint64_t> gateAfter = std::nullopt;
    std::vector<std::pair<std::string, std::string>> headers = {};
  };

  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  void route(std::string path, Route route);
  void openGate();
  // The paths asked for so far, in order.
  std::vector<std::string> requests() const;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;

  static char patternByte(std::uint64_t index) { return static_cast<char>(index % 251); }
  static std::string patternBytes(std::uint64_t size);

 private:
  void acceptLoop();
  void answer(int client);
  bool sendAll(int client, const char* data, std::size_t size);
  bool waitForGate();

  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptThread_;
  std::vector<std::thread> clients_;  // accept thread only
  mutable std::mutex mutex_;
  std::condition_variable gateChanged_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requests_;
  bool gateOpen_ = false;
  bool stopping_ = false;
};

}  // namespace tn::testing
