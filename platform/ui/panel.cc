/*
 * Applies a panel's allowed content types: whether a file name may be chosen, and how a save path
 * is given its type's extension.
 */
#include "platform/ui/panel.h"

#include <algorithm>

namespace platform {

bool PanelSettings::acceptsFileName(const std::string& name) const {
  // With no allowed types, every name is accepted.
  if (allowedContentTypes.empty()) return true;
  return std::ranges::any_of(allowedContentTypes, [&](const ContentType& type) { return type.acceptsFileName(name); });
}

std::string savePathHeldToAllowedType(const PanelSettings& settings, const std::string& path) {
  // Example: one type whose preferred extension is "txt" turns "/docs/report" into
  // "/docs/report.txt"; zero types or several leave the path unchanged.
  if (settings.allowedContentTypes.size() != 1) return path;
  const ContentType& type = settings.allowedContentTypes.front();
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (type.acceptsFileName(name)) return path;
  return path + "." + type.preferredFilenameExtension();
}

}  // namespace platform
