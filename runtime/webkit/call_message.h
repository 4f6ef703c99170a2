#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/transport.h"
#include "runtime/value.h"

namespace runtime::webkit {

// The long strings of call number `call`, `count` of them in order, or why they are refused.
using LongStringSource =
    std::function<std::expected<std::vector<std::string>, std::string>(std::uint64_t call, std::size_t count)>;

// Reads the call the page posted as JSON text, [module, method, args] or [module, method, args,
// holes, number], where holes lists one path through args (keys and indexes) for each long string
// that crossed apart from the call, in order, and number names the call those strings were sent
// for. Each string, from longStrings, is moved into its place, which the page left null. The
// error is the message of the rejection. Any thread.
std::expected<CallMessage, std::string> callFromText(std::string_view text, const LongStringSource& longStrings);

// Reads a call posted as the object {module, method, args}. Any thread.
std::expected<CallMessage, std::string> callFromObject(Value value);

}  // namespace runtime::webkit
