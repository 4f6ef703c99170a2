#pragma once

#include <expected>
#include <string>

#include "platform/base/error.h"

// Puts a finished download at destination in one step. The temporary file is moved (across file
// systems: copied) to a hidden sibling of the destination, flushed to disk, then renamed over the
// destination, so the destination holds either the older file, untouched, or the whole new one.
// A copy has no name until it is complete, so an interrupted one leaves nothing behind. The
// destination's folder is made first when it does not exist. Any thread; blocks.
std::expected<void, platform::Error> TNSaveDownloadedFile(const std::string& temporaryPath,
                                                          const std::string& destinationPath);
