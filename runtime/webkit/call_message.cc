#include "runtime/webkit/call_message.h"

#include <utility>

namespace runtime::webkit {

namespace {

constexpr const char* kNotACall = "A native call must be an object";
constexpr const char* kNoNames = "A native call needs a module and a method name";
constexpr const char* kArgsNotAList = "The arguments of a native call must be an array";
constexpr const char* kBadHoles = "The long strings of a native call do not match its arguments";

bool isName(const Value& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

// The null slot a path leads to, or none when the path does not lead to one.
Value* slotAt(Value& args, const Value& path) {
  if (!path.is_array() || path.empty()) return nullptr;
  Value* at = &args;
  for (const auto& step : path) {
    if (step.is_number_unsigned() && at->is_array() && step.get<std::size_t>() < at->size()) {
      at = &(*at)[step.get<std::size_t>()];
    } else if (step.is_string() && at->is_object()) {
      const auto found = at->find(step.get_ref<const std::string&>());
      if (found == at->end()) return nullptr;
      at = &*found;
    } else {
      return nullptr;
    }
  }
  return at->is_null() ? at : nullptr;
}

std::expected<CallMessage, std::string> namedCall(Value& module, Value& method, Value args) {
  if (!isName(module) || !isName(method)) return std::unexpected(kNoNames);
  if (args.is_null()) args = Value::array();
  if (!args.is_array()) return std::unexpected(kArgsNotAList);
  return CallMessage{std::move(module.get_ref<std::string&>()), std::move(method.get_ref<std::string&>()), std::move(args)};
}

}  // namespace

std::expected<CallMessage, std::string> callFromText(std::string_view text, std::vector<std::string>& longStrings,
                                                     std::string_view refusal) {
  // The long strings belong to this call alone, whatever becomes of it.
  auto strings = std::exchange(longStrings, {});
  Value call = Value::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!call.is_array() || call.size() < 3 || call.size() > 4) return std::unexpected(kNotACall);
  const Value noHoles = Value::array();
  const Value& holes = call.size() == 4 ? call[3] : noHoles;
  if (holes.is_array() && !holes.empty() && !refusal.empty()) return std::unexpected(std::string(refusal));
  // The strings are the last ones that crossed: any before them belong to a call the page gave
  // up on while sending it.
  if (!holes.is_array() || holes.size() > strings.size()) return std::unexpected(kBadHoles);
  const std::size_t first = strings.size() - holes.size();
  Value& args = call[2];
  for (std::size_t i = 0; i < holes.size(); ++i) {
    Value* slot = args.is_array() ? slotAt(args, holes[i]) : nullptr;
    if (!slot) return std::unexpected(kBadHoles);
    *slot = std::move(strings[first + i]);
  }
  return namedCall(call[0], call[1], std::move(args));
}

std::expected<CallMessage, std::string> callFromObject(Value value) {
  if (!value.is_object()) return std::unexpected(kNotACall);
  Value none;
  const auto member = [&](const char* key) -> Value& {
    const auto found = value.find(key);
    return found == value.end() ? none : *found;
  };
  Value& module = member("module");
  Value& method = member("method");
  if (!isName(module) || !isName(method)) return std::unexpected(kNoNames);
  return namedCall(module, method, std::move(member("args")));
}

}  // namespace runtime::webkit
