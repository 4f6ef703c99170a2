#include "platform/ui/content_type.h"

#include <gio/gio.h>

#include "platform/base/glib_ptr.h"

namespace platform {

namespace {

constexpr std::string_view kUnknownType = "application/octet-stream";

}  // namespace

std::optional<ContentType> ContentType::fromFilenameExtension(std::string_view extension) {
  if (extension.empty() || extension.find('/') != std::string_view::npos ||
      extension.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  ContentType type;
  type.extension_ = std::string(extension);
  // The database matches names, so it is asked about a name with this extension.
  const std::string probe = "file." + type.extension_;
  gboolean uncertain = TRUE;
  GCharPtr guessed(g_content_type_guess(probe.c_str(), nullptr, 0, &uncertain));
  GCharPtr mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
  // "Uncertain" also marks an extension that two types claim (json); the first one is taken.
  // An extension the database does not know comes back as the unknown type.
  if (mime && kUnknownType != mime.get()) {
    type.identifier_ = mime.get();
    type.declared_ = true;
  } else {
    type.identifier_ = "application/x-extension-" + type.extension_;
  }
  return type;
}

bool ContentType::acceptsFileName(std::string_view name) const {
  if (name.size() < extension_.size() + 1) return false;
  const std::string_view tail = name.substr(name.size() - extension_.size() - 1);
  if (tail.front() != '.') return false;
  for (std::size_t i = 0; i < extension_.size(); ++i) {
    if (g_ascii_tolower(tail[i + 1]) != g_ascii_tolower(extension_[i])) return false;
  }
  return true;
}

}  // namespace platform
