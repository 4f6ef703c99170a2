#include "modules/file_exchange/tn_document_saver.h"

#include "modules/file_exchange/saver_logic.h"
#include "platform/base/dispatch_queue.h"
#include "platform/ui/panel_presenter.h"

std::shared_ptr<platform::DispatchQueue> TNDocumentSaver::methodQueue() const { return platform::DispatchQueue::main(); }

void TNDocumentSaver::save(runtime::Value options, runtime::Resolve resolve, runtime::Reject reject) {
  auto request = TNReadSaveRequest(options);
  // The Base64 text is no longer needed: let it go before the panel waits for the user.
  options = nullptr;
  if (!request) return reject(request.error().code, request.error().message, request.error().error);

  auto settings = TNSavePanelSettings(*request);
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::move(request->bytes));
  platform::PanelPresenter::shared()->present(
      std::move(settings), [bytes, resolve, reject](platform::PanelResult result) {
        if (!result.isOk() || !result.url) return resolve(nullptr);
        auto written = TNWriteExport(*result.url, *bytes);
        bytes->clear();
        bytes->shrink_to_fit();
        if (!written) return reject(written.error().code, written.error().message, written.error().error);
        resolve(std::move(*written));
      });
}

TN_EXPORT_MODULE(TNDocumentSaver);
