#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::webkit {

// The long strings of the call a page is sending, gathered from the request bodies that carry
// them: each body names its call, its string, the UTF-16 offset where it starts and the string's
// length. Bodies may arrive in any order; a body ahead of a gap waits beside the string until the
// gap fills. Bounds: the strings of one call at a time (a body for a later call drops what an
// earlier one left), none past its announced length and no two bodies over the same units, at
// most kMaxStrings strings and kMaxBytes of text together, at most kMaxWaitingBytes waiting
// ahead of gaps. A body past a bound is refused with the bound's text: everything of that call
// is dropped, its later bodies are refused too, and so is the call.
//
// Threads: its owner's; no locking.
class ArgumentBodies {
 public:
  static constexpr std::size_t kMaxBytes = 256u << 20;
  // The runtime script sends only strings of more than 64 Ki units as bodies.
  static constexpr std::size_t kMaxStrings = kMaxBytes / (64 * 1024);
  static constexpr std::size_t kMaxWaitingBytes = 32u << 20;

  // Where a body goes.
  struct Place {
    std::uint64_t call = 0;
    std::size_t string = 0;
    std::size_t offset = 0;  // UTF-16 units
    std::size_t length = 0;  // the whole string's, in UTF-16 units
  };

  // Takes one body, as UTF-8. The refusal, if refused.
  std::optional<std::string> add(const Place& place, std::string_view utf8);
  // Reads at most `room` bytes of a body into `into`: how many, 0 at its end; or why it cannot.
  using Read = std::function<std::expected<std::size_t, std::string>(char* into, std::size_t room)>;
  // Takes one body of at most `limit` bytes as `read` gives it, as add does. A body that comes in
  // order, as nearly all do, is read straight onto the end of its string: the text is copied once
  // and needs no second buffer. The refusal, or why the body could not be read; a body that could
  // not be read (or is larger than `limit`) changes nothing.
  std::optional<std::string> receive(const Place& place, std::size_t limit, const Read& read);
  // The `count` strings of call `call`, each whole; or why the call is refused. What was
  // gathered goes either way.
  std::expected<std::vector<std::string>, std::string> take(std::uint64_t call, std::size_t count);
  void clear();
  // Starts over for a new page, whose calls are numbered from 1 again.
  void reset() {
    clear();
    call_ = 0;
  }

  // The storage held, for the bounds' tests.
  std::size_t heldBytes() const;

 private:
  struct Waiting {
    std::size_t units = 0;
    std::string text;
  };
  struct Gathering {
    std::string text;
    std::size_t length = 0;  // announced, in units; 0 before the first body
    std::size_t units = 0;   // arrived in order
    std::map<std::size_t, Waiting> ahead;  // by offset
  };
  std::optional<std::string> refuse(std::string why);
  // The refusal of a body of `bytes` and `units` for string, if it breaks a bound of its own.
  std::optional<std::string> check(const Gathering& string, const Place& place, std::size_t bytes, std::size_t units);
  std::optional<std::string> append(Gathering& string, std::string_view utf8, std::size_t units);
  // After `bytes` more arrived in order: what waited for them follows.
  std::optional<std::string> arrived(Gathering& string, std::size_t bytes);
  // The string a body would be appended to at once, or none: only one already announced whose
  // body comes next, of a call that may still send, so that add's checks before the text pass.
  Gathering* nextInOrder(const Place& place);
  void drop();

  std::uint64_t call_ = 0;  // the call whose strings are gathered
  bool taken_ = false;      // its call has come
  std::vector<Gathering> strings_;
  std::size_t announced_ = 0;  // of all strings of the call, in units
  std::size_t bytes_ = 0;      // arrived, in order or ahead
  std::size_t waitingBytes_ = 0;
  std::optional<std::string> refused_;
};

// The UTF-16 units UTF-8 text stands for (four-byte sequences count two). Any thread.
std::size_t utf16Units(std::string_view utf8);

}  // namespace runtime::webkit
