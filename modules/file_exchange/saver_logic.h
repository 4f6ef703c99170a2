#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/ui/panel.h"
#include "runtime/value.h"

// How much Base64 text is decoded at a time when an export is written: a whole number of groups,
// large enough for few writes, small enough that the decoded piece (three quarters of it) is a
// small buffer reused for the whole export. It comes on top of the whole text, which the page's
// export holds to the end: 768 KiB rather than 3 MiB kept the peak within the text and 8 MiB.
inline constexpr std::size_t kTNExportPieceText = 1u << 20;

// One export to save, read from the options of `save`: the name and extension (their defaults
// when not non-empty strings) and the Base64 text, checked and taken over from the options.
struct TNSaveRequest {
  std::string defaultName;
  std::string extension;
  std::string base64Text;
};

// Reads the options of `save` and checks the whole Base64 text without decoding it, or gives the
// rejection for missing data ("E_NO_DATA") or data that is not strict Base64 ("E_BAD_DATA"). The
// text is moved out of the options, never copied. Any thread; takes time in proportion to the text.
std::expected<TNSaveRequest, runtime::Rejection> TNReadSaveRequest(runtime::Value options);

// The save panel for a request: folders may be created, the name field holds the name as given,
// the export prompt and message, restricted to the extension's content type when it has one.
// Any thread.
platform::PanelSettings TNSavePanelSettings(const TNSaveRequest& request);

// Decodes strict Base64 text piece by piece into a new file beside the file URL's path, flushes it
// and puts it in place in one step, then gives {path, uri}; or the "E_WRITE" rejection with the
// error of the step that failed, the destination keeping what it held and no new file left
// behind. Any thread; blocks for the whole write.
std::expected<runtime::Value, runtime::Rejection> TNWriteExport(const platform::URL& url, std::string_view base64Text);
