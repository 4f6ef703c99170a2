/*
 * Runs a save in three hops over two queues: the work queue reads and checks the options, the main
 * queue shows the save panel, and the work queue again writes the export to the chosen place. A
 * TNSaveRequest shared by pointer carries the checked text from the check to the write. The last
 * hop drops it, so the text is freed on the work queue. Each path settles the promise: a rejection
 * from the check or the write, null on cancel, or the write's result.
 */
#include "modules/file_exchange/tn_document_saver.h"

#include <utility>

#include "modules/file_exchange/saver_logic.h"
#include "platform/base/dispatch_queue.h"
#include "platform/ui/panel_presenter.h"

namespace {

// Hands a rejection's code, message and underlying error to the promise unchanged.
void rejectWith(const runtime::Reject& reject, const runtime::Rejection& rejection) {
  reject(rejection.code, rejection.message, rejection.error);
}

}  // namespace

// The work queue is serial, so the checks and writes of successive saves run one after another.
TNDocumentSaver::TNDocumentSaver() : workQueue_(platform::DispatchQueue::serial("io.tallynest.TNDocumentSaver.work")) {}

std::shared_ptr<platform::DispatchQueue> TNDocumentSaver::methodQueue() const { return platform::DispatchQueue::main(); }

void TNDocumentSaver::save(runtime::Value options, runtime::Resolve resolve, runtime::Reject reject) {
  // The closure carries the queue, the panel service and both callbacks, so save() returns at
  // once; options are moved in rather than copied.
  workQueue_->async([work = workQueue_, panels = services().panels, options = std::move(options),
                     resolve = std::move(resolve), reject = std::move(reject)]() mutable {
    auto checked = TNReadSaveRequest(std::move(options));
    // A bad request settles here, before any panel is shown.
    if (!checked) return rejectWith(reject, checked.error());
    // Handed from the panel's completion to the write, which lets the text go when done.
    auto request = std::make_shared<TNSaveRequest>(std::move(*checked));
    platform::DispatchQueue::main()->async([work = std::move(work), panels = std::move(panels),
                                            request = std::move(request), resolve = std::move(resolve),
                                            reject = std::move(reject)]() mutable {
      auto settings = TNSavePanelSettings(*request);
      panels->present(
          std::move(settings), [work, request = std::move(request), resolve, reject](platform::PanelResult result) mutable {
            // A cancelled panel, or one with no location, resolves null rather than rejecting.
            if (!result.isOk() || !result.url) {
              resolve(nullptr);
              // Freeing a large text takes a while too; not on the main thread.
              work->async([request = std::move(request)] {});
              return;
            }
            // The decoding and file work go back to the work queue with the request pointer, away
            // from the main thread.
            work->async([request = std::move(request), url = std::move(*result.url), resolve, reject]() mutable {
              auto written = TNWriteExport(url, request->base64Text);
              // This hop's hold on the text is dropped before settling, while still on the work
              // queue.
              request.reset();
              if (!written) return rejectWith(reject, written.error());
              resolve(std::move(*written));
            });
          });
    });
  });
}

TN_EXPORT_MODULE(TNDocumentSaver);
