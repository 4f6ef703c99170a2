#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/ui/panel.h"
#include "runtime/value.h"

// One export to save, read from the options of `save`: the name and extension (their defaults
// when not non-empty strings) and the decoded bytes.
struct TNSaveRequest {
  std::string defaultName;
  std::string extension;
  std::vector<std::uint8_t> bytes;
};

// Reads and decodes the options of `save`, or the rejection for missing data ("E_NO_DATA") or
// data that is not strict Base64 ("E_BAD_DATA"). The Base64 text is read in place, never copied.
// Any thread.
std::expected<TNSaveRequest, runtime::Rejection> TNReadSaveRequest(const runtime::Value& options);

// The save panel for a request: folders may be created, the name field holds the name as given,
// the export prompt and message, restricted to the extension's content type when it has one.
// Any thread.
platform::PanelSettings TNSavePanelSettings(const TNSaveRequest& request);

// Writes the bytes to the file URL atomically and gives {path, uri}, or the "E_WRITE" rejection
// with the write's error; on failure the destination keeps what it held. Any thread.
std::expected<runtime::Value, runtime::Rejection> TNWriteExport(const platform::URL& url,
                                                                const std::vector<std::uint8_t>& bytes);
