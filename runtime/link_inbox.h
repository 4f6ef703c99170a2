#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/transport.h"

namespace runtime {

class LinkingManager;

// URLs on their way to the UI layer: the desktop's open requests (also the one at launch, before
// any runtime exists) and public-scheme links a page followed. Each goes to the live runtime's
// Linking module as the event "url"; while none runs, URLs wait here and go out, in order, once
// one starts. An event that never reached its page comes back (returnUndeliveredURLs) ahead of
// the URLs still waiting. One inbox per program, among its host services, so two runtimes of two
// programs' wiring in one process share nothing.
//
// Threads: any thread; mutex_ guards pending_ and live_.
class LinkInbox : public std::enable_shared_from_this<LinkInbox> {
 public:
  void handleOpenURL(std::string url);

  // URLs whose open-URL events never reached a page; they go out again ahead of the URLs still
  // waiting for a runtime.
  void returnUndeliveredURLs(std::vector<std::string> urls);

  // What an open-URL event of url does when its transport goes away before delivering it: hands
  // the URL back here for the next runtime.
  IfUndelivered returnIfUndelivered(std::string url);

  // The Linking module of the runtime that starts (from its setUp) and leaves (from its
  // invalidate); the waiting URLs go to it at once.
  void attach(const std::shared_ptr<LinkingManager>& manager);
  void detach(const LinkingManager* manager);

 private:
  std::mutex mutex_;
  std::vector<std::string> pending_;
  std::weak_ptr<LinkingManager> live_;
};

}  // namespace runtime
