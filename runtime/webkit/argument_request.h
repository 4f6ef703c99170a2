#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/webkit/argument_bodies.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;

namespace runtime::webkit {

// True when request is a POST from view whose header `header` holds secret (compared in constant
// time). Reads the method and headers only, never the body. Main thread.
bool provesSecret(WebKitURISchemeRequest* request, WebKitWebView* view, const std::string& secret, const char* header);

// Where a body goes, from its path: prefix followed by "<call>/<string>/<offset>/<length>", all
// decimal, the call from 1. None for any other path. Any thread.
std::optional<ArgumentBodies::Place> argumentPlace(const char* path, std::string_view prefix);

// Hands the request's body, at most limit bytes, to bodies for place (see ArgumentBodies::receive):
// the refusal, or why the body could not be read. Main thread; only for a request that has proved
// itself (see provesSecret): reading some bodies crashes the engine.
std::optional<std::string> receiveBody(WebKitURISchemeRequest* request, const ArgumentBodies::Place& place,
                                       ArgumentBodies& bodies, std::size_t limit);

}  // namespace runtime::webkit
