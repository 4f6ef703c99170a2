#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace loopback_oauth {

// How long one client may hold the listener's queue: each wait for data, and the whole exchange
// from accept until the header end.
inline constexpr std::chrono::seconds kReceiveWait{5};
inline constexpr std::chrono::seconds kExchangeBound{10};

// Makes an accepted connection blocking; each receive then waits with its own time-out (see
// receiveRequestHead). Failures are ignored: the exchange goes on and its bounds still hold.
void prepareClientSocket(int socket);

// Reads from a blocking socket until the header end arrives, the peer closes its side, a wait
// for data passes min(kReceiveWait, time left), kExchangeBound has passed since accepted, or
// kReceiveCap bytes are held (nothing past the cap is read). Returns what arrived. Blocks the
// calling thread; any thread.
std::vector<std::uint8_t> receiveRequestHead(int socket, std::chrono::steady_clock::time_point accepted);

// Writes one whole response with as few sends as the socket allows. A peer that has gone raises
// no signal (MSG_NOSIGNAL); a failed or short send ends the attempt silently. Does not close the
// socket. Any thread.
void TNSendHTTPResponse(int socket, std::int64_t statusCode, std::string_view reason, std::string_view html);

}  // namespace loopback_oauth
