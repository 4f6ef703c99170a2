#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

typedef struct _SoupServer SoupServer;

namespace tn::testing {

// A server for the page to call, written as one for native clients: it sends no CORS headers and
// answers OPTIONS with 405. It runs on the test's main context (libsoup's SoupServer on
// 127.0.0.1, a port the system chooses), so its handlers run while the test waits with
// runMainUntil. Every request is recorded with its method, path and the headers a test asks about.
//
// Threads: the thread that runs the default main context (the test's).
class PageServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string cookie;         // the Cookie header, "" when none
    std::string authorization;  // the Authorization header, "" when none
    std::string body;
  };
  struct Answer {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {};
  };
  using Handler = std::function<Answer(const Request&)>;

  PageServer();
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Answers GET and POST (any method but OPTIONS) of path with handler.
  void route(const std::string& path, Handler handler);
  // A WebSocket at path that sends each text message back.
  void echoWebSocket(const std::string& path);

  // "http://127.0.0.1:<port>".
  std::string origin() const;
  const std::vector<Request>& requests() const { return requests_; }
  bool sawRequest(const std::string& method, const std::string& path) const;

 private:
  SoupServer* server_ = nullptr;
  std::map<std::string, Handler> routes_;
  std::vector<Request> requests_;
  int port_ = 0;
};

}  // namespace tn::testing
