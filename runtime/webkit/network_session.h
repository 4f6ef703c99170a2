#pragma once

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace runtime::webkit {

// The program's one persistent network session: web storage under the XDG data directory
// (tallynest/web), cache under the XDG cache directory. Created on first use and kept for the
// life of the process, so every web view shares cookies and storage. Main thread.
WebKitNetworkSession* sharedNetworkSession();

}  // namespace runtime::webkit
