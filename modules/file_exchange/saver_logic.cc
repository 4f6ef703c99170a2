#include "modules/file_exchange/saver_logic.h"

#include "platform/base/data.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/unnamed_file.h"

#include <glib.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr const char* kDefaultName = "tallynest-export";
constexpr const char* kDefaultExtension = "json";
constexpr const char* kPrompt = "Export";
constexpr const char* kMessage = "Choose where to save your TallyNest export";
constexpr const char* kWriteFailed = "Failed to write export file";

static_assert(kTNExportPieceText % 4 == 0, "a piece is a run of whole Base64 groups");

// A string option's text when it is a non-empty string, else none; never copies.
std::string* nonEmptyString(runtime::Value& options, const char* key) {
  if (!options.is_object()) return nullptr;
  const auto found = options.find(key);
  if (found == options.end()) return nullptr;
  auto* text = found->get_ptr<std::string*>();
  return text && !text->empty() ? text : nullptr;
}

// Writes the decoded text into file, one piece at a time through one reused buffer.
std::expected<void, platform::Error> writeDecoded(platform::UnnamedFile& file, std::string_view text) {
  std::vector<std::uint8_t> piece;
  piece.reserve(kTNExportPieceText / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += kTNExportPieceText) {
    // The text was checked whole before the panel; a piece that fails now is a fault of ours.
    if (!platform::base64DecodeStrictInto(text.substr(at, kTNExportPieceText), piece)) {
      return std::unexpected(platform::Error::fromErrno(EINVAL));
    }
    if (auto written = file.writeAll(reinterpret_cast<const char*>(piece.data()), piece.size()); !written) {
      return written;
    }
  }
  return file.sync();
}

std::expected<void, platform::Error> writeExportFile(const std::string& path, std::string_view text) {
  platform::GCharPtr folder(g_path_get_dirname(path.c_str()));
  // Read and write for everyone the umask lets through, as any newly created file.
  auto file = platform::UnnamedFile::create(folder.get(), 0666);
  if (!file) return std::unexpected(file.error());
  if (auto written = writeDecoded(*file, text); !written) return written;
  return file->replace(path);
}

}  // namespace

std::expected<TNSaveRequest, runtime::Rejection> TNReadSaveRequest(runtime::Value options) {
  std::string* data = nonEmptyString(options, "base64Data");
  if (!data) return std::unexpected(runtime::Rejection{"E_NO_DATA", "Missing base64Data for export save", std::nullopt});
  if (!platform::base64IsStrict(*data)) {
    return std::unexpected(runtime::Rejection{"E_BAD_DATA", "Invalid base64Data for export save", std::nullopt});
  }
  const std::string* name = nonEmptyString(options, "defaultName");
  const std::string* extension = nonEmptyString(options, "extension");
  return TNSaveRequest{name ? *name : kDefaultName, extension ? *extension : kDefaultExtension, std::move(*data)};
}

platform::PanelSettings TNSavePanelSettings(const TNSaveRequest& request) {
  auto settings = platform::PanelSettings::savePanel();
  settings.canCreateDirectories = true;
  settings.nameFieldStringValue = request.defaultName;
  settings.prompt = kPrompt;
  settings.message = kMessage;
  if (auto type = platform::ContentType::fromFilenameExtension(request.extension)) {
    settings.allowedContentTypes.push_back(std::move(*type));
  }
  return settings;
}

std::expected<runtime::Value, runtime::Rejection> TNWriteExport(const platform::URL& url, std::string_view base64Text) {
  // Only a local file can be written; the panels give nothing else, but say so if one did.
  auto written = url.isFileURL() ? writeExportFile(url.path(), base64Text)
                                 : std::expected<void, platform::Error>(std::unexpected(platform::Error::fromErrno(ENOTSUP)));
  if (!written) {
    platform::Error error = written.error();
    std::string message = error.localizedDescription.empty() ? kWriteFailed : error.localizedDescription;
    return std::unexpected(runtime::Rejection{"E_WRITE", std::move(message), std::move(error)});
  }
  return runtime::Value{{"path", url.path()}, {"uri", url.absoluteString()}};
}
