#pragma once

#include <string_view>

namespace platform {

// Writes one line to standard error: local date and time to the millisecond, process name,
// [pid:tid], then the text ("2026-12-15 22:32:58.123 tallynest[4242:4242] text"). The line
// goes out in one write(2), so lines from several threads or processes do not interleave.
// Never fails towards the caller and never raises SIGPIPE. Any thread.
void consoleLog(std::string_view text);

}  // namespace platform
