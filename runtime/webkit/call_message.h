#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/transport.h"
#include "runtime/value.h"

namespace runtime::webkit {

// Reads the call the page posted as JSON text, [module, method, args] or [module, method, args,
// holes], where holes lists one path through args (keys and indexes) for each long string that
// crossed in pieces before the call, in order: the last ones in longStrings (earlier ones belong
// to a call the page gave up on). Each is moved into its place, which the page left null; the
// call takes all of longStrings, whatever its fate. A call with holes is refused with `refusal`
// when that is not empty (its strings were refused on the way). The error is the message of the
// rejection. Any thread.
std::expected<CallMessage, std::string> callFromText(std::string_view text, std::vector<std::string>& longStrings,
                                                     std::string_view refusal = {});

// Reads a call posted as the object {module, method, args}. Any thread.
std::expected<CallMessage, std::string> callFromObject(Value value);

}  // namespace runtime::webkit
