#include "runtime/webkit/js_value.h"

#include <jsc/jsc.h>

#include "platform/base/glib_ptr.h"

#include <cmath>

namespace runtime::webkit {

namespace {

// Deeper than any data the page has reason to send; also what ends a cycle.
constexpr int kMaxPlainDepth = 256;

// A number as JSON text would parse: integral values as integers, the rest as doubles, and what
// JSON cannot write (NaN, the infinities) as null.
Value numberValue(double number) {
  if (!std::isfinite(number)) return nullptr;
  if (number == std::trunc(number)) {
    if (number >= 0 && number < 18446744073709551616.0) return static_cast<std::uint64_t>(number);
    if (number < 0 && number >= -9223372036854775808.0) return static_cast<std::int64_t>(number);
  }
  return number;
}

bool isPlainObject(JSCValue* value) {
  if (jsc_value_is_function(value) || jsc_value_object_has_property(value, "toJSON")) return false;
  // A plain object's constructor is Object, or it has none (a null prototype).
  platform::GObjectPtr<JSCValue> constructor(jsc_value_object_get_property(value, "constructor"));
  if (!constructor || jsc_value_is_undefined(constructor.get())) return true;
  JSCContext* context = jsc_value_get_context(value);
  platform::GObjectPtr<JSCValue> object(jsc_context_get_value(context, "Object"));
  return constructor.get() == object.get();
}

// Plain data (null, booleans, numbers, strings, arrays and plain objects of them) converted
// directly, so a long string is copied once rather than escaped, printed and parsed again.
// False when the value holds anything else, or nests too deep: JSON's own rules then apply.
bool plainFromJS(JSCValue* value, int depth, Value& out) {
  if (depth > kMaxPlainDepth) return false;
  if (jsc_value_is_null(value)) {
    out = nullptr;
  } else if (jsc_value_is_boolean(value)) {
    out = static_cast<bool>(jsc_value_to_boolean(value));
  } else if (jsc_value_is_number(value)) {
    out = numberValue(jsc_value_to_double(value));
  } else if (jsc_value_is_string(value)) {
    // As bytes: a NUL inside the string is kept.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return false;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out = std::string(data ? data : "", size);
    g_bytes_unref(bytes);
  } else if (jsc_value_is_array(value)) {
    platform::GObjectPtr<JSCValue> lengthValue(jsc_value_object_get_property(value, "length"));
    const double length = lengthValue ? jsc_value_to_double(lengthValue.get()) : -1;
    if (!(length >= 0 && length <= 4294967295.0)) return false;
    out = Value::array();
    for (guint i = 0; i < static_cast<guint>(length); ++i) {
      platform::GObjectPtr<JSCValue> element(jsc_value_object_get_property_at_index(value, i));
      Value converted;
      // Undefined and holes are null in a JSON array.
      if (!element || jsc_value_is_undefined(element.get())) {
        converted = nullptr;
      } else if (!plainFromJS(element.get(), depth + 1, converted)) {
        return false;
      }
      out.push_back(std::move(converted));
    }
  } else if (jsc_value_is_object(value) && isPlainObject(value)) {
    out = Value::object();
    gchar** names = jsc_value_object_enumerate_properties(value);
    bool plain = true;
    for (gchar** name = names; plain && name && *name; ++name) {
      platform::GObjectPtr<JSCValue> member(jsc_value_object_get_property(value, *name));
      if (!member || jsc_value_is_undefined(member.get())) continue;  // left out, as JSON does
      Value converted;
      plain = plainFromJS(member.get(), depth + 1, converted);
      if (plain) out[*name] = std::move(converted);
    }
    g_strfreev(names);
    if (!plain) return false;
  } else {
    return false;
  }
  // A getter that threw leaves an exception behind; JSON's path then decides.
  if (JSCContext* context = jsc_value_get_context(value); context && jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    return false;
  }
  return true;
}

}  // namespace

std::optional<Value> valueFromJS(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return std::nullopt;
  if (Value plain; plainFromJS(value, 0, plain)) return plain;
  platform::GCharPtr json(jsc_value_to_json(value, 0));
  if (!json) {
    // Whatever the page put in the way of JSON.stringify (a cycle, a throwing toJSON) is
    // pending as an exception on the context; it must not leak into the next call.
    if (JSCContext* context = jsc_value_get_context(value)) jsc_context_clear_exception(context);
    return std::nullopt;
  }
  Value parsed = Value::parse(json.get(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::string toScriptLiteral(const Value& value) {
  // ASCII escapes keep U+2028/U+2029 and any odd byte out of the script text.
  return value.dump(-1, ' ', /*ensure_ascii=*/true, Value::error_handler_t::replace);
}

}  // namespace runtime::webkit
