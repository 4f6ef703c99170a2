#include "modules/file_exchange/saver_logic.h"

#include "platform/base/data.h"

#include <cerrno>

namespace {

constexpr const char* kDefaultName = "tallynest-export";
constexpr const char* kDefaultExtension = "json";
constexpr const char* kPrompt = "Export";
constexpr const char* kMessage = "Choose where to save your TallyNest export";
constexpr const char* kWriteFailed = "Failed to write export file";

// A string option's text when it is a non-empty string, else none; never copies.
const std::string* nonEmptyString(const runtime::Value& options, const char* key) {
  if (!options.is_object()) return nullptr;
  const auto found = options.find(key);
  if (found == options.end()) return nullptr;
  const auto* text = found->get_ptr<const std::string*>();
  return text && !text->empty() ? text : nullptr;
}

}  // namespace

std::expected<TNSaveRequest, runtime::Rejection> TNReadSaveRequest(const runtime::Value& options) {
  const std::string* data = nonEmptyString(options, "base64Data");
  if (!data) return std::unexpected(runtime::Rejection{"E_NO_DATA", "Missing base64Data for export save", std::nullopt});
  auto bytes = platform::base64DecodeStrict(*data);
  if (!bytes) return std::unexpected(runtime::Rejection{"E_BAD_DATA", "Invalid base64Data for export save", std::nullopt});
  const std::string* name = nonEmptyString(options, "defaultName");
  const std::string* extension = nonEmptyString(options, "extension");
  return TNSaveRequest{name ? *name : kDefaultName, extension ? *extension : kDefaultExtension, std::move(*bytes)};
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

std::expected<runtime::Value, runtime::Rejection> TNWriteExport(const platform::URL& url,
                                                                const std::vector<std::uint8_t>& bytes) {
  // Only a local file can be written; the panels give nothing else, but say so if one did.
  auto written = url.isFileURL() ? platform::writeAtomically(url.path(), bytes)
                                 : std::expected<void, platform::Error>(std::unexpected(platform::Error::fromErrno(ENOTSUP)));
  if (!written) {
    platform::Error error = written.error();
    std::string message = error.localizedDescription.empty() ? kWriteFailed : error.localizedDescription;
    return std::unexpected(runtime::Rejection{"E_WRITE", std::move(message), std::move(error)});
  }
  return runtime::Value{{"path", url.path()}, {"uri", url.absoluteString()}};
}
