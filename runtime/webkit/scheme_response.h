#pragma once

#include <string>
#include <utility>
#include <vector>

#include <glib.h>

typedef struct _GInputStream GInputStream;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace runtime::webkit {

// Answers one request of the page scheme with body (length bytes, -1 when unknown), a status,
// the media type and the length as headers, and no caching: what the scheme serves may change
// between launches. Main thread, like the request.
// Extra headers (name, value) go with them.
void finishSchemeResponse(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, guint status,
                          const char* reason, const std::string& mimeType,
                          const std::vector<std::pair<std::string, std::string>>& extraHeaders = {});

// Answers with a status and a short plain text body.
void finishSchemeWithStatus(WebKitURISchemeRequest* request, guint status, const char* reason,
                            const std::string& text = {});

// An empty 404.
void finishSchemeNotFound(WebKitURISchemeRequest* request);

// Fails the load: the page's fetch rejects, its XMLHttpRequest reports an error.
void finishSchemeError(WebKitURISchemeRequest* request, const std::string& message);

}  // namespace runtime::webkit
