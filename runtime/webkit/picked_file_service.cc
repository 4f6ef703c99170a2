#include "runtime/webkit/picked_file_service.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <string>

#include "platform/base/glib_ptr.h"
#include "runtime/picked_files.h"
#include "runtime/webkit/scheme_response.h"

namespace runtime::webkit {

void servePickedFile(WebKitURISchemeRequest* request, const std::shared_ptr<PickedFiles>& picked, std::string_view rest) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && g_strcmp0(method, "GET") != 0) {
    finishSchemeError(request, "A picked file can only be read");
    return;
  }
  // An encoded "/" would let two spellings name different files: refused.
  const std::string encoded(rest);
  platform::GCharPtr path(g_uri_unescape_string(encoded.c_str(), "/"));
  const auto file = picked && path ? picked->find(path.get()) : std::nullopt;
  if (!file) {
    finishSchemeError(request, "Not a file the user picked");
    return;
  }
  platform::GObjectPtr<GFile> gfile(g_file_new_for_path(file->path.c_str()));
  GError* error = nullptr;
  platform::GObjectPtr<GFileInputStream> stream(g_file_read(gfile.get(), nullptr, &error));
  platform::GObjectPtr<GFileInfo> info(
      stream ? g_file_input_stream_query_info(stream.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                              nullptr, &error)
             : nullptr);
  if (!info || g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR) {
    const std::string why = error ? error->message : "Not a regular file";
    g_clear_error(&error);
    finishSchemeError(request, "The picked file cannot be read: " + why);
    return;
  }
  finishSchemeResponse(request, G_INPUT_STREAM(stream.get()), g_file_info_get_size(info.get()), 200, "OK",
                       file->mediaType.empty() ? "application/octet-stream" : file->mediaType);
}

}  // namespace runtime::webkit
