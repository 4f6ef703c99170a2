#include "modules/file_exchange/tn_document_picker.h"

#include "modules/file_exchange/picker_logic.h"
#include "platform/base/dispatch_queue.h"
#include "platform/ui/panel_presenter.h"

std::shared_ptr<platform::DispatchQueue> TNDocumentPicker::methodQueue() const { return platform::DispatchQueue::main(); }

void TNDocumentPicker::pick(runtime::Value options, runtime::Resolve resolve, runtime::Reject) {
  services().panels->present(
      TNPickPanelSettings(options), [resolve](platform::PanelResult result) { resolve(TNPickResult(result)); });
}

TN_EXPORT_MODULE(TNDocumentPicker);
