#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::webkit {

// The long strings of the call a page is sending, gathered from their pieces within bounds: the
// strings of one call at a time, none longer than the page announced it, at most kMaxStrings of
// them and kMaxBytes of text together; storage grows with what has arrived, never with what was
// announced. A piece past a bound is refused with the bound's text: everything of that call is
// dropped, the rest of its pieces too, and the call is refused for the same reason.
//
// Threads: its owner's; no locking.
class LongStringAssembly {
 public:
  static constexpr std::size_t kMaxBytes = 256u << 20;
  // The runtime script sends only strings of more than 64 Ki units in pieces.
  static constexpr std::size_t kMaxStrings = kMaxBytes / (64 * 1024);

  // Starts the next string of the call (with firstOfCall, the first string of a new call; what
  // an earlier call left goes), announced at `units` UTF-16 units. The refusal, if refused.
  std::optional<std::string> begin(double units, bool firstOfCall);
  // The next piece of the string begun last, as UTF-8. The refusal, if refused.
  std::optional<std::string> append(std::string_view utf8);
  // The call's strings, each whole; or why the call is refused. Starts over either way.
  std::expected<std::vector<std::string>, std::string> take();
  void clear();

  // Why the call's strings are refused, once they are.
  const std::optional<std::string>& refusal() const { return refused_; }

  // The storage held, for the bounds' tests.
  std::size_t heldBytes() const;

 private:
  struct Gathering {
    std::string text;
    std::size_t announced = 0;  // UTF-16 units
    std::size_t units = 0;      // arrived so far
  };
  std::optional<std::string> refuse(std::string why);

  std::vector<Gathering> strings_;
  std::size_t announced_ = 0;  // of all strings of the call, in units
  std::size_t bytes_ = 0;      // of all strings of the call
  std::optional<std::string> refused_;
};

// The UTF-16 units UTF-8 text stands for (four-byte sequences count two). Any thread.
std::size_t utf16Units(std::string_view utf8);

}  // namespace runtime::webkit
