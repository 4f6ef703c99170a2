/*
 * Turns the page's pick options into open-panel settings and turns the panel's answer into the
 * {uri, name, type} value the page receives.
 */
#include "modules/file_exchange/picker_logic.h"

#include "modules/file_exchange/media_types.h"
#include "runtime/arguments.h"

namespace {

constexpr const char* kPrompt = "Upload";
constexpr const char* kMessage = "Choose a bank statement (PDF, CSV, OFX, QIF, Excel, \u2026)";
constexpr const char* kDefaultName = "statement";

}  // namespace

platform::PanelSettings TNPickPanelSettings(const runtime::Value& options) {
  auto settings = platform::PanelSettings::openPanel();
  settings.canChooseFiles = true;
  settings.canChooseDirectories = false;
  settings.allowsMultipleSelection = false;
  settings.canCreateDirectories = false;
  settings.prompt = kPrompt;
  settings.message = kMessage;
  // Options that are not an object leave the panel unrestricted.
  if (!options.is_object()) return settings;
  const auto found = options.find("allowedExtensions");
  if (found == options.end() || !found->is_array()) return settings;
  for (const auto& element : *found) {
    const auto extension = runtime::stringArgument(element);
    // Elements that are not strings, or name no known content type, are skipped, so a list with
    // none usable leaves the panel open to every file.
    if (!extension) continue;
    if (auto type = platform::ContentType::fromFilenameExtension(*extension)) {
      settings.allowedContentTypes.push_back(std::move(*type));
    }
  }
  return settings;
}

runtime::Value TNPickResult(const platform::PanelResult& result) {
  if (!result.isOk() || !result.url) return nullptr;
  const platform::URL& url = *result.url;
  std::string name = url.lastPathComponent();
  if (name.empty()) name = kDefaultName;
  std::string uri = url.absoluteString();
  // When the URL gives no absolute string, a file URI is built from its path.
  if (uri.empty()) uri = "file://" + url.path();
  return runtime::Value{{"uri", uri}, {"name", name}, {"type", TNMediaTypeForExtension(url.pathExtension())}};
}
