/*
 * Each reader checks the JSON type first and answers none rather than throwing.
 */
#include "runtime/arguments.h"

namespace runtime {

std::optional<std::string> stringArgument(const Value& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get_ref<const std::string&>();
}

std::optional<double> finiteNumberArgument(const Value& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  // NaN and both infinities give none.
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<Value> dictionaryArgument(const Value& value) {
  if (!value.is_object()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> stringArrayArgument(const Value& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> strings;
  strings.reserve(value.size());
  for (const auto& element : value) {
    // One non-string element rejects the whole array: ["a", 1] gives none, while [] gives an empty
    // vector.
    if (!element.is_string()) return std::nullopt;
    strings.push_back(element.get_ref<const std::string&>());
  }
  return strings;
}

}  // namespace runtime
