#pragma once

#include <memory>

#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/scripted_keychain.h"
#include "platform/base/user_defaults.h"
#include "platform/ui/scripted_panel_presenter.h"
#include "platform/ui/workspace.h"
#include "runtime/host_services.h"
#include "runtime/link_inbox.h"
#include "runtime/picked_files.h"

namespace tn::testing {

// Host services for a test's runtime or delegate: a scripted presenter (answered from
// ScriptedPanelAnswers) and a scripted workspace that accepts, the main bundle, and a file
// manager, in-memory defaults, a link inbox, a scripted keychain and picked files of the test's own. No players (a test that plays
// video gives its own, ScriptedPlayers::maker()) and no image decoding.
// A fixture keeps the pointers it needs to script or to inspect.
inline runtime::HostServices scriptedServices() {
  return {.panels = std::make_shared<platform::ScriptedPanelPresenter>(),
          .workspace = std::make_shared<platform::ScriptedWorkspace>(),
          .bundle = platform::Bundle::main(),
          .files = std::make_shared<platform::FileManager>(),
          .defaults = platform::UserDefaults::inMemory(),
          .players = nullptr,
          .images = nullptr,
          .links = std::make_shared<runtime::LinkInbox>(),
          .keychain = std::make_shared<platform::ScriptedKeychain>(),
          .pickedFiles = std::make_shared<runtime::PickedFiles>()};
}

}  // namespace tn::testing
