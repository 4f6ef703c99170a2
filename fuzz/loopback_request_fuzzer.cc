// Fuzzes the judging of one loopback sign-in request: the bytes a client sent, in, the chosen
// answer and the response written for it, out. The first byte picks the active callback path.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "modules/loopback_oauth/callback_request.h"

namespace {

constexpr std::array<std::string_view, 4> kCallbackPaths{"/oauth/callback", "/", "/cb", "/caf\xC3\xA9"};

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view callbackPath = kCallbackPaths[data[0] % kCallbackPaths.size()];
  // Never more than the listener reads.
  const std::span<const std::uint8_t> received(data + 1, std::min(size - 1, loopback_oauth::kReceiveCap));

  const auto judgement = loopback_oauth::judgeCallbackRequest(received, callbackPath);
  const auto status = judgement.answer.statusCode;
  require(status == 200 || status == 400 || status == 404 || status == 405);
  require(judgement.callbackQuery.has_value() == (status == 200));
  if (status != 400) require(loopback_oauth::TNDataContainsHeaderTerminator(received));
  if (judgement.callbackQuery && !judgement.callbackQuery->empty()) {
    require(judgement.callbackQuery->front() == '?');
    const std::string_view text(reinterpret_cast<const char*>(received.data()), received.size());
    require(text.find(*judgement.callbackQuery) != std::string_view::npos);
  }

  const std::string response =
      loopback_oauth::formatHTTPResponse(status, judgement.answer.reason, judgement.answer.html);
  const std::string contentLength = "Content-Length: " + std::to_string(judgement.answer.html.size()) + "\r\n";
  require(response.find(contentLength) != std::string::npos);
  require(response.ends_with(judgement.answer.html));
  return 0;
}
