/*
 * Builds the panelShown line for one panel's settings: the fields shared by both kinds, the
 * allowed content types as their preferred filename extensions, then the open panel's choice flags
 * or the save panel's name field.
 */
#include "tools/tn-headless/panel_shown.h"

namespace tn::headless {

runtime::Value panelShownLine(const platform::PanelSettings& settings) {
  // Every kind other than Open is reported as save.
  const bool open = settings.kind == platform::PanelSettings::Kind::Open;
  runtime::Value types = runtime::Value::array();
  for (const auto& type : settings.allowedContentTypes) types.push_back(type.preferredFilenameExtension());
  runtime::Value panel{{"kind", open ? "open" : "save"},
                       {"prompt", settings.prompt},
                       {"message", settings.message},
                       {"allowedContentTypes", std::move(types)},
                       {"canCreateDirectories", settings.canCreateDirectories}};
  if (open) {
    panel["canChooseFiles"] = settings.canChooseFiles;
    panel["canChooseDirectories"] = settings.canChooseDirectories;
    panel["allowsMultipleSelection"] = settings.allowsMultipleSelection;
  } else {
    panel["nameFieldStringValue"] = settings.nameFieldStringValue;
  }
  return runtime::Value{{"panelShown", std::move(panel)}};
}

}  // namespace tn::headless
