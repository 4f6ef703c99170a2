#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/url.h"
#include "platform/ui/content_type.h"

namespace platform {

// What an open or a save panel shows and lets the user do. The GTK choosers have no message
// area: a presenter shows the message as the dialog's title and the prompt as the accept
// button's label. Plain value; any thread.
struct PanelSettings {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  std::string prompt;   // the accept button's label; empty for the presenter's own
  std::string message;  // the text that says what to choose
  // Empty: any file. Otherwise only names that one of the types accepts.
  std::vector<ContentType> allowedContentTypes;
  // Open panels only.
  bool canChooseFiles = true;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  // Both kinds.
  bool canCreateDirectories = false;
  // Save panels only: the name shown first in the name field, as given.
  std::string nameFieldStringValue;
  // Save panels only: the folder shown first; empty for the presenter's own choice. Set when a
  // panel is shown again after the user declined to replace a file.
  std::string directory;

  static PanelSettings openPanel() { return PanelSettings{}; }
  static PanelSettings savePanel() {
    PanelSettings settings;
    settings.kind = Kind::Save;
    settings.canCreateDirectories = true;
    return settings;
  }

  // True when the panel lets the user choose a file with this name.
  bool acceptsFileName(const std::string& name) const;
};

// How a panel ended: OK with the URL it reports (none when it reports none), or cancelled.
struct PanelResult {
  enum class Response { Ok, Cancel };
  Response response = Response::Cancel;
  std::optional<URL> url;

  bool isOk() const { return response == Response::Ok; }
  static PanelResult cancelled() { return PanelResult{}; }
  static PanelResult ok(std::optional<URL> url) { return PanelResult{Response::Ok, std::move(url)}; }
};

// The path a save panel confirms for the path the user gave: with exactly one allowed type, a
// file name that lacks that type's extension (ignoring ASCII case) gets "." and the extension
// appended, as the save panel holds a name to its type; otherwise the path unchanged.
std::string savePathHeldToAllowedType(const PanelSettings& settings, const std::string& path);

}  // namespace platform
