#include "modules/file_exchange/tn_document_picker.h"

#include "modules/file_exchange/picker_logic.h"
#include "platform/base/dispatch_queue.h"
#include "platform/ui/panel_presenter.h"
#include "runtime/picked_files.h"

std::shared_ptr<platform::DispatchQueue> TNDocumentPicker::methodQueue() const { return platform::DispatchQueue::main(); }

void TNDocumentPicker::pick(runtime::Value options, runtime::Resolve resolve, runtime::Reject) {
  // The grant belongs to the page that asked: a page loaded while the panel is open gets none.
  auto picked = services().pickedFiles;
  const auto generation = picked ? picked->generation() : 0;
  services().panels->present(TNPickPanelSettings(options), [resolve, picked, generation](platform::PanelResult result) {
    runtime::Value answer = TNPickResult(result);
    // Granted before the page hears of the file, so it can read it at once.
    if (picked && answer.is_object() && result.url) picked->grant(generation, result.url->path(), answer["type"].get<std::string>());
    resolve(std::move(answer));
  });
}

TN_EXPORT_MODULE(TNDocumentPicker);
