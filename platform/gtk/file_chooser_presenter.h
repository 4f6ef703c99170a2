#pragma once

#include <optional>

#include "platform/base/dispatch_queue.h"
#include "platform/base/sequence_checker.h"
#include "platform/ui/panel_presenter.h"

namespace platform::gtk {

// Shows open and save panels as GTK file choosers attached to the main window, modal to it: a
// GtkFileChooserNative (the desktop's file-chooser portal when GTK uses one) when the session bus
// has a file-chooser portal that answers, and GTK's own chooser dialog otherwise, since a native
// chooser sent to a portal that is absent or silent shows nothing at all. The choosers have no
// message area: the message is the title and the prompt the accept button's label. A save panel's
// name is held to its one allowed type; when that names an existing file the user is asked before
// it is replaced, and declining shows the chooser again.
// Threads: main thread; every answer arrives in a main-loop callback.
class FileChooserPresenter : public PanelPresenter {
 protected:
  void show(const PanelSettings& settings, Completion done) override;

 private:
  // Whether a file-chooser portal answered on the session bus; asked once, when first needed.
  std::optional<bool> portalAnswers_;
  [[no_unique_address]] SequenceChecker sequence_{"FileChooserPresenter", DispatchQueue::main()};
};

}  // namespace platform::gtk
