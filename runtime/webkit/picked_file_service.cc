#include "runtime/webkit/picked_file_service.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <string>

#include "platform/base/glib_ptr.h"
#include "runtime/picked_files.h"
#include "runtime/webkit/picked_file_stream.h"
#include "runtime/webkit/scheme_response.h"

namespace runtime::webkit {
namespace {

// Fails the load with why the file could not be opened (a file moved or deleted since the pick).
void failRead(WebKitURISchemeRequest* request, GError*& error) {
  const std::string why = error ? error->message : "unknown error";
  g_clear_error(&error);
  finishSchemeError(request, "The picked file cannot be read: " + why);
}

}  // namespace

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
  GError* error = nullptr;
  long long size = 0;
  platform::GObjectPtr<GInputStream> stream(openPickedFileStream(file->path.c_str(), &size, &error));
  if (!stream) {
    failRead(request, error);
    return;
  }
  const std::string type = file->mediaType.empty() ? "application/octet-stream" : file->mediaType;
  // One range of the file, as the runtime script reads a large pick piece by piece; anything
  // else (several ranges, one past the end) gets the whole file.
  SoupRange* ranges = nullptr;
  int count = 0;
  SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request);
  if (asked && size > 0 && soup_message_headers_get_ranges(asked, size, &ranges, &count) && count == 1 &&
      ranges[0].start < size) {
    const long long start = ranges[0].start;
    const long long length = std::min<long long>(ranges[0].end, size - 1) - start + 1;
    soup_message_headers_free_ranges(asked, ranges);
    ranges = nullptr;
    stream.reset(openPickedFileRange(file->path.c_str(), start, length, &error));
    if (!stream) {
      failRead(request, error);
      return;
    }
    const std::string range = "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" +
                              std::to_string(size);
    finishSchemeResponse(request, stream.get(), length, 206, "Partial Content", type, {{"Content-Range", range}});
    return;
  }
  if (ranges) soup_message_headers_free_ranges(asked, ranges);
  // The whole file at once (an XMLHttpRequest, a fetch of the page's own): a GIO file stream,
  // whose reads on a worker thread are slower than the engine takes them, so the engine is never
  // handed much more than it has passed on.
  platform::GObjectPtr<GFile> whole(g_file_new_for_path(file->path.c_str()));
  platform::GObjectPtr<GFileInputStream> paced(g_file_read(whole.get(), nullptr, &error));
  if (!paced) {
    failRead(request, error);
    return;
  }
  finishSchemeResponse(request, G_INPUT_STREAM(paced.get()), size, 200, "OK", type);
}

}  // namespace runtime::webkit
