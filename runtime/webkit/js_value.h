#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "runtime/value.h"

typedef struct _JSCValue JSCValue;

namespace runtime::webkit {

// Conversions between the page's values and runtime::Value, with JSON's meaning. Main thread (the
// JavaScriptCore context of a message is used on the thread that received it).

// What reading one value from the page may cost. Each bound is checked while the value is read,
// before the work it would allow is done, so a message that is cheap for the page to send (a
// sparse array of a huge length, one array shared a million times) costs the host no more than
// the bounds before it is refused.
struct ConversionBounds {
  std::size_t depth;   // arrays and objects inside one another
  std::size_t values;  // every value read: array slots (holes and undefined too), members, the value itself
  std::size_t bytes;   // UTF-8 bytes of every string read, member names too
};

// The bounds of one page message, on the call channel and the page host's channel alike. The
// runtime script sends its calls as JSON text and every string longer than 64 Ki units in pieces
// of its own, and its host messages hold a few values; an object message beyond those is page
// code's own: an options object, a list of some thousand entries, a string of a few MiB pass with
// room to spare. Each value costs some microseconds through the engine's API, so 10 000 of them
// hold the main thread for tens of milliseconds, not seconds; 64 MiB of strings are copied once.
inline constexpr ConversionBounds kMessageBounds{
    .depth = 256,
    .values = 10'000,
    .bytes = 64 * 1024 * 1024,
};

// The bounds of what the host's own scripts hand back (an evaluation's result), never a page
// message: far wider, for results as large as a test or a benchmark asks for.
inline constexpr ConversionBounds kScriptResultBounds{
    .depth = 1024,
    .values = 16 * 1024 * 1024,
    .bytes = std::size_t{1} << 30,
};

// The value as JSON would carry it: undefined and functions as null in arrays and left out of
// objects, toJSON called (a Date's), any other object as its enumerable properties. Undefined as
// a whole is null. The error says which bound the value went past, or that JSON cannot carry it
// (a BigInt, a property that throws).
std::expected<Value, std::string> valueFromJS(JSCValue* value, const ConversionBounds& bounds);

// The same within kScriptResultBounds; none for undefined, or a value that could not be read.
std::optional<Value> valueFromJS(JSCValue* value);

// What every conversion of this process has done so far: values and string bytes read, counted
// as they are read. Tests compare two readings to see the work one message cost.
struct ConversionWork {
  std::uint64_t values = 0;
  std::uint64_t bytes = 0;
};
ConversionWork conversionWorkSoFar();

// Text JSON that is also a valid JavaScript expression: ASCII only, invalid UTF-8 replaced.
std::string toScriptLiteral(const Value& value);

}  // namespace runtime::webkit
