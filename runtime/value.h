#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>

#include "platform/base/error.h"

namespace runtime {

// Values that cross between native code and the page: JSON types only.
using Value = nlohmann::json;

// A rejection as the page sees it. error: {domain, code, localized description} when the platform
// supplied one.
struct Rejection {
  std::string code;
  std::string message;
  std::optional<platform::Error> error;
};

using Settlement = std::variant<Value, Rejection>;  // resolve value | rejection

// {"domain": …, "code": …, "message": …}
Value toValue(const platform::Error&);

// The rejection as one JSON object: {"code": C, "message": S, "error": E or null}.
Value toValue(const Rejection&);

}  // namespace runtime
