#pragma once

#include "platform/base/error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Strict RFC 4648 Base64 with the standard alphabet: the length is a multiple of 4, padding
// only at the end and only as needed, no white space or line breaks, and the unused bits of
// the last group are zero (so every byte string has exactly one accepted text). Anything else
// gives none, never a partial result. Empty text decodes to empty data. Any thread.
std::optional<std::vector<std::uint8_t>> base64DecodeStrict(std::string_view text);

// The same decoding into out, whose memory is reused from call to call (it is resized to the
// decoded length and never shrunk): for decoding a long text piece by piece, each piece a run of
// whole groups. False, with out empty, when text is not strict. Any thread.
bool base64DecodeStrictInto(std::string_view text, std::vector<std::uint8_t>& out);

// Whether base64DecodeStrict would accept text, found without decoding it. Any thread; a text of
// tens of MiB is checked on a few threads side by side, the caller's among them, and the call
// returns once all are done.
bool base64IsStrict(std::string_view text);

// Writes bytes to path through a temporary file in the same folder that then takes the
// path's place, flushed to disk first. On failure the file at path keeps what it held and the
// temporary file is removed; the error carries the errno of the step that failed. Any thread.
std::expected<void, Error> writeAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace platform
