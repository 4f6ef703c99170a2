#include "modules/loopback_oauth/tn_loopback_oauth.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "modules/loopback_oauth/callback_request.h"
#include "modules/loopback_oauth/http_exchange.h"
#include "platform/base/secure_random.h"
#include "runtime/arguments.h"

namespace loopback_oauth {

namespace {

constexpr int kBacklog = 4;
constexpr std::int64_t kMinRandomLength = 1;
constexpr std::int64_t kMaxRandomLength = 1024;

constexpr const char* kCancelledCode = "oauth_cancelled";
constexpr const char* kCancelledMessage = "Google Sign-In was cancelled.";

// Must start with "/" and carry no query or fragment, so it can follow the port in the URI and be
// compared with request paths as it stands.
bool isValidCallbackPath(const std::optional<std::string>& path) {
  return path && path->starts_with('/') && path->find_first_of("?#") == std::string::npos;
}

// Closes an accepted connection on every way out of the exchange. Lives inside one exchange on
// the module queue.
class ClientSocket {
 public:
  explicit ClientSocket(int fd) : fd_(fd) {}
  ~ClientSocket() { close(); }
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;
  int fd() const { return fd_; }
  // The descriptor is swapped to -1 before closing, so the destructor after an explicit close does
  // nothing.
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};

}  // namespace

// Turns the page's milliseconds into a delay: NaN, negatives and anything under 1 ms become 1 ms;
// for example 1500 gives 1,500,000,000 ns.
std::chrono::nanoseconds waitDelayForTimeout(double timeoutMs) {
  const double seconds = timeoutMs / 1000.0;
  if (std::isnan(seconds) || seconds < 0.001) return std::chrono::milliseconds(1);
  const double nanoseconds = seconds * 1'000'000'000.0;
  // 2^63 as a double is exact; anything at or past it (infinity included) cannot be converted.
  if (nanoseconds >= std::ldexp(1.0, 63)) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds));
}

TNLoopbackOAuth::TNLoopbackOAuth() : _moduleQueue(platform::DispatchQueue::serial("io.tallynest.oauth.loopback")) {}

TNLoopbackOAuth::~TNLoopbackOAuth() {
  // The read source holds the module weakly, so it may still exist; stop it before the close.
  if (_acceptSource) _acceptSource->cancel();
  if (_listenerSocket >= 0) ::close(std::exchange(_listenerSocket, -1));
}

void TNLoopbackOAuth::invalidate() {
  _sequence.check("invalidate");
  // Cancels any waiter and closes the listener before the module goes away.
  resetForNewListener();
}

void TNLoopbackOAuth::start(runtime::Value path, runtime::Resolve resolve, runtime::Reject reject) {
  _sequence.check("start");
  const auto callbackPath = runtime::stringArgument(path);
  if (!isValidCallbackPath(callbackPath)) {
    return reject("invalid_callback_path", "Google Sign-In callback path is invalid.");
  }
  // From here on the previous listener is gone whatever happens next.
  resetForNewListener();

  // IPv4 only; close-on-exec keeps the descriptor out of child processes.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return reject("listener_start_failed", "Could not create the Google Sign-In listener.");
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;  // the system chooses a free port
  // Bound to loopback only, so only local processes can connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, kBacklog) != 0) {
    ::close(fd);
    return reject("listener_start_failed", "Could not bind the Google Sign-In listener to this Mac.");
  }
  sockaddr_in bound{};
  socklen_t boundLength = sizeof bound;
  // The chosen port is only known after bind, and getsockname reads it back.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
    ::close(fd);
    return reject("listener_start_failed", "Could not determine the Google Sign-In callback port.");
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking, so a connection that vanishes between the readable event and accept4 makes the
  // accept fail instead of blocking the module queue.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);

  _listenerSocket = fd;
  _callbackPath = *callbackPath;
  const unsigned port = ntohs(bound.sin_port);
  // std::to_string prints plain decimals whatever the locale.
  _redirectUri = "http://127.0.0.1:" + std::to_string(port) + (*_callbackPath == "/" ? "/" : *_callbackPath);

  // The read source holds the module weakly, so an open listener does not keep a released module
  // alive.
  std::weak_ptr<TNLoopbackOAuth> weakSelf = std::static_pointer_cast<TNLoopbackOAuth>(shared_from_this());
  _acceptSource = platform::ReadSource::create(fd, _moduleQueue, [weakSelf] {
    if (auto self = weakSelf.lock()) self->acceptPendingConnection();
  });
  resolve(*_redirectUri);
}

void TNLoopbackOAuth::waitForCallback(runtime::Value timeoutMs, runtime::Resolve resolve, runtime::Reject reject) {
  _sequence.check("waitForCallback");
  // A time-out that is no number at all is refused before anything is looked at or changed.
  if (!timeoutMs.is_number()) return reject("invalid_timeout", "Google Sign-In time-out is invalid.");
  // A callback that arrived with no one waiting is handed over at once, even though the listener
  // has already closed.
  if (_queuedCallbackURL) return resolve(*std::exchange(_queuedCallbackURL, std::nullopt));
  if (_listenerSocket < 0) return reject("listener_not_running", "Google Sign-In listener is not running.");
  // Only one waiter at a time; a second wait is refused and the first is left as it was.
  if (_callbackResolve || _callbackReject) {
    return reject("listener_wait_in_progress", "Google Sign-In is already waiting for a callback.");
  }
  _callbackResolve = std::move(resolve);
  _callbackReject = std::move(reject);
  // Each wait gets a new generation, and settling bumps it again, so a timer from an earlier wait
  // finds a different number and returns.
  const std::uint64_t generation = ++_waitGeneration;
  // The timer keeps the module alive until it fires, so an armed waiter is always settled.
  auto self = std::static_pointer_cast<TNLoopbackOAuth>(shared_from_this());
  _moduleQueue->after(waitDelayForTimeout(timeoutMs.get<double>()),
                      [self = std::move(self), generation] { self->timeoutFired(generation); });
}

void TNLoopbackOAuth::timeoutFired(std::uint64_t generation) {
  _sequence.check("timeoutFired");
  if (generation != _waitGeneration || !_callbackReject) return;
  rejectWaiterWithCode("oauth_timeout", "Google Sign-In timed out. Please try again.");
  // A timed-out sign-in also closes the listener, so a later redirect finds no one listening.
  closeListener();
}

void TNLoopbackOAuth::stop(runtime::Resolve resolve, runtime::Reject) {
  _sequence.check("stop");
  // Always resolves, even with no listener running.
  resetForNewListener();
  resolve(nullptr);
}

void TNLoopbackOAuth::getRandomBytes(runtime::Value length, runtime::Resolve resolve, runtime::Reject reject) {
  _sequence.check("getRandomBytes");
  const auto count = runtime::integerArgument<std::int64_t>(length);
  // Refused when integerArgument yields nothing or the count is outside 1 to 1024.
  if (!count || *count < kMinRandomLength || *count > kMaxRandomLength) {
    return reject("invalid_length", "Invalid random byte length");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*count), 0);
  if (!platform::secureRandomBytes(bytes)) {
    return reject("random_failed", "Could not generate secure random bytes");
  }
  runtime::Value numbers = runtime::Value::array();
  numbers.get_ref<runtime::Value::array_t&>().reserve(bytes.size());
  // Each byte reaches the page as a number from 0 to 255 in an array.
  for (const std::uint8_t byte : bytes) numbers.push_back(static_cast<unsigned>(byte));
  resolve(std::move(numbers));
}

void TNLoopbackOAuth::rejectWaiterWithCode(const std::string& code, const std::string& message) {
  // The reject is taken out and both slots are cleared before it is called, so the waiter is
  // already gone when the callback runs.
  const auto waiterReject = std::exchange(_callbackReject, std::nullopt);
  _callbackResolve.reset();
  ++_waitGeneration;
  if (waiterReject) (*waiterReject)(code, message);
}

void TNLoopbackOAuth::resetForNewListener() {
  // The waiter is cancelled first, then any kept URL is dropped and the socket closed, so nothing
  // from the old listener survives.
  rejectWaiterWithCode(kCancelledCode, kCancelledMessage);
  _queuedCallbackURL.reset();
  closeListener();
}

void TNLoopbackOAuth::closeListener() {
  // Cancelled first: once cancel returns its handler never reads the descriptor again.
  if (auto source = std::exchange(_acceptSource, nullptr)) source->cancel();
  if (_listenerSocket >= 0) ::close(std::exchange(_listenerSocket, -1));
  _callbackPath.reset();
  _redirectUri.reset();
}

void TNLoopbackOAuth::acceptPendingConnection() {
  _sequence.check("acceptPendingConnection");
  // A readable event that arrives after closeListener finds no socket and accepts nothing.
  if (_listenerSocket < 0) return;
  sockaddr_in peer{};
  socklen_t peerLength = sizeof peer;
  const int client = ::accept4(_listenerSocket, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
  // A failed accept, such as a peer that has already left, just waits for the next readable event.
  if (client < 0) return;
  // The accept time starts the exchange bound.
  handleClientSocket(client, std::chrono::steady_clock::now());
}

void TNLoopbackOAuth::handleClientSocket(int socket, std::chrono::steady_clock::time_point accepted) {
  // The guard closes the connection on every path out.
  ClientSocket client(socket);
  prepareClientSocket(client.fd());
  // Runs on the module queue and holds it until the head is read or the bounds pass.
  const std::vector<std::uint8_t> received = receiveRequestHead(client.fd(), accepted);
  // A listener is open whenever a connection is accepted, so both are set; an empty path never
  // matches a request.
  const RequestJudgement judgement = judgeCallbackRequest(received, _callbackPath.value_or(std::string()));
  TNSendHTTPResponse(client.fd(), judgement.answer.statusCode, judgement.answer.reason, judgement.answer.html);
  client.close();
  if (judgement.callbackQuery && _redirectUri) handleValidCallbackURL(*_redirectUri + *judgement.callbackQuery);
}

void TNLoopbackOAuth::handleValidCallbackURL(std::string url) {
  // The first valid callback ends both the wait and the listener, so later redirects find nothing
  // to connect to.
  const auto waiterResolve = std::exchange(_callbackResolve, std::nullopt);
  _callbackReject.reset();
  ++_waitGeneration;
  closeListener();
  if (waiterResolve) {
    (*waiterResolve)(std::move(url));
  } else {
    // With no waiter, the URL is kept until the next waitForCallback or a reset.
    _queuedCallbackURL = std::move(url);
  }
}

TN_EXPORT_MODULE(TNLoopbackOAuth);

}  // namespace loopback_oauth
