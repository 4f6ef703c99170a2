#pragma once

#include <optional>
#include <string>

#include "runtime/value.h"

typedef struct _JSCValue JSCValue;

namespace runtime::webkit {

// Conversions between the page's values and runtime::Value, through JSON. Main thread (the
// JavaScriptCore context of a message is used on the thread that received it).

// The value as JSON; none for values JSON cannot hold (undefined, a function, a cycle).
std::optional<Value> valueFromJS(JSCValue* value);

// Text JSON that is also a valid JavaScript expression: ASCII only, invalid UTF-8 replaced.
std::string toScriptLiteral(const Value& value);

}  // namespace runtime::webkit
