#include "runtime/webkit/js_value.h"

#include <jsc/jsc.h>

#include "platform/base/glib_ptr.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace runtime::webkit {

namespace {

std::atomic<std::uint64_t> gValuesRead{0};
std::atomic<std::uint64_t> gBytesRead{0};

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

// Reads one value from the page directly, not through JSON text (a long string is copied once
// rather than escaped, printed and parsed again), counting the work as it goes so that a bound is
// met before the work past it is done. Main thread, one value at a time.
class BoundedReader {
 public:
  explicit BoundedReader(const ConversionBounds& bounds) : bounds_(bounds) {}
  ~BoundedReader() {
    gValuesRead.fetch_add(values_, std::memory_order_relaxed);
    gBytesRead.fetch_add(bytes_, std::memory_order_relaxed);
  }
  BoundedReader(const BoundedReader&) = delete;
  BoundedReader& operator=(const BoundedReader&) = delete;

  // False with error() set when the value goes past a bound or JSON cannot carry it; omitted
  // when JSON leaves the value out (undefined, a function).
  bool read(JSCValue* value, std::size_t depth, Value& out, bool& omitted) {
    if (!countValues(1)) return false;
    omitted = !value;
    if (omitted) return true;
    platform::GObjectPtr<JSCValue> replaced;
    // A Date's: a message arrives as the engine's copy of plain data and Dates, in a context of
    // the host's own, so no toJSON the page wrote can run here.
    if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "toJSON")) {
      platform::GObjectPtr<JSCValue> toJSON(jsc_value_object_get_property(value, "toJSON"));
      if (toJSON && jsc_value_is_function(toJSON.get())) {
        replaced.reset(jsc_value_object_invoke_method(value, "toJSON", G_TYPE_NONE));
        if (!replaced || threw(value)) return fail(kUnreadable);
        value = replaced.get();
      }
    }
    if (jsc_value_is_undefined(value) || jsc_value_is_function(value)) {
      omitted = true;
    } else if (jsc_value_is_null(value)) {
      out = nullptr;
    } else if (jsc_value_is_boolean(value)) {
      out = static_cast<bool>(jsc_value_to_boolean(value));
    } else if (jsc_value_is_number(value)) {
      out = numberValue(jsc_value_to_double(value));
    } else if (jsc_value_is_string(value)) {
      if (!readString(value, out)) return false;
    } else if (jsc_value_is_array(value)) {
      if (!readArray(value, depth, out)) return false;
    } else if (jsc_value_is_object(value)) {
      if (!readObject(value, depth, out)) return false;
    } else {
      return fail(kNotJSON);  // a BigInt, a symbol
    }
    if (threw(value)) return fail(kUnreadable);
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  static constexpr const char* kNotJSON = "The message holds a value JSON cannot carry";
  static constexpr const char* kUnreadable = "The message could not be read";

  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  // True when count more values fit in the bounds; else fails, before any of them is read.
  bool roomForValues(double count) {
    if (count <= static_cast<double>(bounds_.values - values_)) return true;
    return fail("The message holds more than " + std::to_string(bounds_.values) + " values");
  }
  bool roomForBytes(double count) {
    if (count <= static_cast<double>(bounds_.bytes - bytes_)) return true;
    return fail("The strings of the message hold more than " + std::to_string(bounds_.bytes) + " bytes");
  }

  bool countValues(std::size_t count) {
    if (!roomForValues(static_cast<double>(count))) return false;
    values_ += count;
    return true;
  }
  bool countBytes(std::size_t count) {
    if (!roomForBytes(static_cast<double>(count))) return false;
    bytes_ += count;
    return true;
  }

  bool enter(std::size_t depth) {
    if (depth >= bounds_.depth) {
      return fail("The message nests arrays and objects more than " + std::to_string(bounds_.depth) + " deep");
    }
    return true;
  }

  // A getter or method that threw leaves an exception behind; it must not leak into the next call.
  static bool threw(JSCValue* value) {
    JSCContext* context = jsc_value_get_context(value);
    if (!context || !jsc_context_get_exception(context)) return false;
    jsc_context_clear_exception(context);
    return true;
  }

  static double numberProperty(JSCValue* value, const char* name) {
    platform::GObjectPtr<JSCValue> property(jsc_value_object_get_property(value, name));
    return property && jsc_value_is_number(property.get()) ? jsc_value_to_double(property.get()) : -1;
  }

  bool readString(JSCValue* value, Value& out) {
    // A string has at least as many UTF-8 bytes as UTF-16 units: one too long in units is
    // refused before it is copied.
    const double units = numberProperty(value, "length");
    if (!roomForBytes(units)) return false;
    // As bytes: a NUL inside the string is kept.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return fail(kUnreadable);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const bool counted = countBytes(size);
    if (counted) out = std::string(data ? data : "", size);
    g_bytes_unref(bytes);
    return counted;
  }

  bool readArray(JSCValue* value, std::size_t depth, Value& out) {
    if (!enter(depth)) return false;
    const double length = numberProperty(value, "length");
    if (!(length >= 0 && length <= 4294967295.0)) return fail(kNotJSON);
    // Every slot counts, holes too (each is a null): a huge length is refused before any is read.
    if (!roomForValues(length)) return false;
    out = Value::array();
    const auto count = static_cast<guint>(length);
    for (guint i = 0; i < count; ++i) {
      platform::GObjectPtr<JSCValue> element(jsc_value_object_get_property_at_index(value, i));
      Value converted;
      bool omitted = false;
      if (!read(element.get(), depth + 1, converted, omitted)) return false;
      out.push_back(omitted ? Value(nullptr) : std::move(converted));
    }
    return true;
  }

  bool readObject(JSCValue* value, std::size_t depth, Value& out) {
    if (!enter(depth)) return false;
    // Listing the names costs what sending them cost the page; reading them is what is bounded.
    gchar** names = jsc_value_object_enumerate_properties(value);
    std::size_t count = 0;
    for (gchar** name = names; name && *name; ++name) ++count;
    bool ok = roomForValues(static_cast<double>(count));
    out = Value::object();
    for (gchar** name = names; ok && name && *name; ++name) {
      ok = countBytes(std::strlen(*name));
      if (!ok) break;
      platform::GObjectPtr<JSCValue> member(jsc_value_object_get_property(value, *name));
      Value converted;
      bool omitted = false;
      ok = read(member.get(), depth + 1, converted, omitted);
      if (ok && !omitted) out[*name] = std::move(converted);
    }
    g_strfreev(names);
    return ok;
  }

  const ConversionBounds bounds_;
  std::size_t values_ = 0;
  std::size_t bytes_ = 0;
  std::string error_;
};

}  // namespace

std::expected<Value, std::string> valueFromJS(JSCValue* value, const ConversionBounds& bounds) {
  BoundedReader reader(bounds);
  Value out;
  bool omitted = false;
  if (!reader.read(value, 0, out, omitted)) return std::unexpected(reader.error());
  return omitted ? Value(nullptr) : std::move(out);
}

std::optional<Value> valueFromJS(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return std::nullopt;
  auto converted = valueFromJS(value, kScriptResultBounds);
  if (!converted) return std::nullopt;
  return std::move(*converted);
}

ConversionWork conversionWorkSoFar() {
  return ConversionWork{gValuesRead.load(std::memory_order_relaxed), gBytesRead.load(std::memory_order_relaxed)};
}

std::string toScriptLiteral(const Value& value) {
  // ASCII escapes keep U+2028/U+2029 and any odd byte out of the script text.
  return value.dump(-1, ' ', /*ensure_ascii=*/true, Value::error_handler_t::replace);
}

}  // namespace runtime::webkit
