#pragma once

#include <memory>
#include <string_view>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace runtime {
class PickedFiles;
}

namespace runtime::webkit {

// The host path the page reads picked files under: "/_tn/picked" followed by the file's path,
// percent-encoded as in its file URL (the runtime script maps a fetch of a picked file:// URL
// here).
inline constexpr const char* kPickedFilesService = "picked";

// Answers a GET of rest (the file's path, percent-encoded) with the file's bytes streamed from
// disk, its picked media type and its length, when the user picked that file for this page: one
// asked-for range of it with 206 and its Content-Range (how the runtime script reads a pick, piece
// by piece, so the page's pace bounds what is in flight), or the whole file. Any other path fails
// the load, as a file:// URL would; so does a picked file that can no longer be opened. Main
// thread.
void servePickedFile(WebKitURISchemeRequest* request, const std::shared_ptr<PickedFiles>& picked, std::string_view rest);

}  // namespace runtime::webkit
