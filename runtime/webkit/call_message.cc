/*
 * Turns a call the page posted into a CallMessage, from JSON text or from an already parsed
 * object. callFromText accepts a three- or five-element array. For the five-element form it first
 * takes that call's long strings from the source, then moves each one into the null slot its hole
 * path leads to. Both forms end in namedCall, which checks the two names, treats null arguments as
 * an empty array and moves the parts out. Every failure returns one of the fixed message texts.
 */
#include "runtime/webkit/call_message.h"

#include <cstdint>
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
  // An empty path is refused, so a string can never replace args itself.
  if (!path.is_array() || path.empty()) return nullptr;
  Value* at = &args;
  for (const auto& step : path) {
    // Only an unsigned index inside the array's size steps in; a negative or out-of-range index
    // ends the walk.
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
  // For example, path [0,"text"] over args [{"text":null}] yields that member, but over
  // [{"text":"x"}] yields none.
  return at->is_null() ? at : nullptr;
}

std::expected<CallMessage, std::string> namedCall(Value& module, Value& method, Value args) {
  if (!isName(module) || !isName(method)) return std::unexpected(kNoNames);
  // Missing or null arguments mean a call with none.
  if (args.is_null()) args = Value::array();
  if (!args.is_array()) return std::unexpected(kArgsNotAList);
  return CallMessage{std::move(module.get_ref<std::string&>()), std::move(method.get_ref<std::string&>()), std::move(args)};
}

}  // namespace

std::expected<CallMessage, std::string> callFromText(std::string_view text, const LongStringSource& longStrings) {
  Value call = Value::parse(text, nullptr, /*allow_exceptions=*/false);
  // Text that does not parse gives a discarded value rather than throwing, and that fails this
  // check.
  if (!call.is_array() || (call.size() != 3 && call.size() != 5)) return std::unexpected(kNotACall);
  if (call.size() == 3) return namedCall(call[0], call[1], std::move(call[2]));
  const Value& holes = call[3];
  const Value& number = call[4];
  if (!holes.is_array() || holes.empty() || !number.is_number_unsigned()) return std::unexpected(kBadHoles);
  // The strings belong to this call alone, whatever becomes of it.
  auto strings = longStrings(number.get<std::uint64_t>(), holes.size());
  // The source's refusal reaches the caller unchanged.
  if (!strings) return std::unexpected(std::move(strings.error()));
  Value& args = call[2];
  for (std::size_t i = 0; i < holes.size(); ++i) {
    // A slot filled by an earlier hole is no longer null, so two holes with the same path are
    // refused.
    Value* slot = args.is_array() ? slotAt(args, holes[i]) : nullptr;
    if (!slot) return std::unexpected(kBadHoles);
    *slot = std::move((*strings)[i]);
  }
  return namedCall(call[0], call[1], std::move(args));
}

std::expected<CallMessage, std::string> callFromObject(Value value) {
  if (!value.is_object()) return std::unexpected(kNotACall);
  Value none;
  const auto member = [&](const char* key) -> Value& {
    const auto found = value.find(key);
    // A missing member resolves to the local null, which namedCall treats as absent.
    return found == value.end() ? none : *found;
  };
  Value& module = member("module");
  Value& method = member("method");
  if (!isName(module) || !isName(method)) return std::unexpected(kNoNames);
  return namedCall(module, method, std::move(member("args")));
}

}  // namespace runtime::webkit
