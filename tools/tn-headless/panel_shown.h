#pragma once

#include "platform/ui/panel.h"
#include "runtime/value.h"

namespace tn::headless {

// The line tn-headless prints for a panel as it shows:
//   {"panelShown": {"kind": "open"|"save", "prompt", "message", "allowedContentTypes": [extensions],
//                   open: "canChooseFiles", "canChooseDirectories", "allowsMultipleSelection",
//                   both: "canCreateDirectories", save: "nameFieldStringValue"}}
// Any thread.
runtime::Value panelShownLine(const platform::PanelSettings& settings);

}  // namespace tn::headless
