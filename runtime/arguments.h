#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/value.h"

namespace runtime {

// Readers for the arguments of exported methods. Each takes a value as the page sent it and
// returns it in the asked form, or none when it is not of that form; none of them throws, so a
// method states its rule in one line and applies its own answer to a wrong type:
//
//   auto url = stringArgument(urlArg);
//   if (!url) return reject("E_INVALID_URL", "The URL is not a string");
//   const int count = integerArgument<int>(countArg).value_or(1);
//
// A boolean is never a number, and a number never a string. Threads: any.

// A JSON string.
std::optional<std::string> stringArgument(const Value& value);

// A JSON number that is finite (NaN and the infinities are none).
std::optional<double> finiteNumberArgument(const Value& value);

// A JSON number as integer type T, any fraction dropped toward zero (2.9 → 2, -2.9 → -2). None
// for a non-finite number, or one whose whole part lies outside T's range
// [numeric_limits<T>::min(), numeric_limits<T>::max()].
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::optional<T> integerArgument(const Value& value) {
  if (value.is_number_integer()) {
    // Signed or unsigned as stored, compared without conversion.
    if (value.is_number_unsigned()) {
      const auto stored = value.get<std::uint64_t>();
      if (!std::in_range<T>(stored)) return std::nullopt;
      return static_cast<T>(stored);
    }
    const auto stored = value.get<std::int64_t>();
    if (!std::in_range<T>(stored)) return std::nullopt;
    return static_cast<T>(stored);
  }
  if (!value.is_number_float()) return std::nullopt;
  const double number = value.get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  const double whole = std::trunc(number);
  // T's bounds as doubles, both exact: 2^digits is the first value past the top, and -2^digits
  // the bottom of a signed type.
  const double pastTop = std::ldexp(1.0, std::numeric_limits<T>::digits);
  const double bottom = std::is_signed_v<T> ? -pastTop : 0.0;
  if (whole < bottom || whole >= pastTop) return std::nullopt;
  return static_cast<T>(whole);
}

// A JSON object, as sent.
std::optional<Value> dictionaryArgument(const Value& value);

// A JSON array whose every element is a string; none when any element is not.
std::optional<std::vector<std::string>> stringArrayArgument(const Value& value);

}  // namespace runtime
