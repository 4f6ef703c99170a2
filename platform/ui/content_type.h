#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The type of a file's content as the open and save panels use it: a media type from the shared
// MIME database, or one that stands for a single file-name extension when the database has none.
// A type remembers the extension it was made from, unchanged; a panel restricted to it accepts
// names that end in "." and that extension, ignoring ASCII case. Plain value; any thread.
//
//   auto pdf = platform::ContentType::fromFilenameExtension("pdf");   // "application/pdf"
//   pdf->acceptsFileName("Statement.PDF");                          // true
class ContentType {
 public:
  // None when the text cannot be a file name's extension: empty, or holding "/" or a NUL.
  static std::optional<ContentType> fromFilenameExtension(std::string_view extension);

  // The media type ("application/pdf"), or "application/x-extension-" and the extension.
  const std::string& identifier() const { return identifier_; }
  // The extension the type was made from, as given.
  const std::string& preferredFilenameExtension() const { return extension_; }
  // Whether the shared MIME database knows the type (false for an extension-only type).
  bool isDeclared() const { return declared_; }

  // True when name ends in "." and the type's extension, ignoring ASCII case.
  bool acceptsFileName(std::string_view name) const;

  bool operator==(const ContentType&) const = default;

 private:
  ContentType() = default;
  std::string identifier_;
  std::string extension_;
  bool declared_ = false;
};

}  // namespace platform
