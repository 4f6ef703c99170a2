#include "runtime/webkit/js_value.h"

#include <jsc/jsc.h>

#include "platform/base/glib_ptr.h"

namespace runtime::webkit {

std::optional<Value> valueFromJS(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return std::nullopt;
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

JSCValue* newJSValue(JSCContext* context, const Value& value) {
  const std::string json = toScriptLiteral(value);
  return jsc_value_new_from_json(context, json.c_str());
}

std::string toScriptLiteral(const Value& value) {
  // ASCII escapes keep U+2028/U+2029 and any odd byte out of the script text.
  return value.dump(-1, ' ', /*ensure_ascii=*/true, Value::error_handler_t::replace);
}

}  // namespace runtime::webkit
