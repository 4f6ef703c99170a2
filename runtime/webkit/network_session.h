#pragma once

#include <string>

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace runtime::webkit {

// The program's one persistent network session: web storage and cookies under the XDG data
// directory (tallynest/web, cookies in cookies.sqlite there), cache under the XDG cache directory
// (tallynest/web). The folders are the user's alone (0700, made so before the engine starts) and
// so are the files the engine writes in them. Created on first use and kept for the life of the
// process, so every web view shares cookies and storage. Main thread.
WebKitNetworkSession* sharedNetworkSession();

// Where the session keeps its data and its cache.
std::string networkDataFolder();
std::string networkCacheFolder();

// Makes folder and its "tallynest" parent exist with mode 0700; a folder an earlier version left
// open to others is closed, with what it holds. False when it cannot be made. Any thread.
bool makePrivateFolder(const std::string& folder);

}  // namespace runtime::webkit
