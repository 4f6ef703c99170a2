#include "platform/ui/panel_presenter.h"

#include <utility>

#include "platform/base/dispatch_queue.h"

namespace platform {

void PanelPresenter::present(PanelSettings settings, Completion completion) {
  Request request{std::move(settings), std::move(completion)};
  DispatchQueue::main()->runOrPost([self = shared_from_this(), request = std::move(request)]() mutable {
    self->enqueue(std::move(request));
  });
}

void PanelPresenter::enqueue(Request request) {
  sequence_.check("enqueue");
  waiting_.push_back(std::move(request));
  showNext();
}

void PanelPresenter::showNext() {
  sequence_.check("showNext");
  if (presenting_ || waiting_.empty()) return;
  Request request = std::move(waiting_.front());
  waiting_.pop_front();
  presenting_ = true;
  // The answer is taken once; the completion runs in a main-queue task of its own, and only
  // then does the next panel open.
  auto answered = std::make_shared<bool>(false);
  auto completion = std::make_shared<Completion>(std::move(request.completion));
  show(request.settings, [self = shared_from_this(), answered, completion](PanelResult result) {
    self->sequence_.check("show's answer");
    if (*answered) return;
    *answered = true;
    DispatchQueue::main()->async([self, completion, result = std::move(result)] {
      self->presenting_ = false;
      // The next panel opens in a later task, after what this completion queued (its promise's
      // reply), and also when the completion throws.
      struct ShowNextLater {
        std::shared_ptr<PanelPresenter> presenter;
        ~ShowNextLater() {
          DispatchQueue::main()->async([presenter = std::move(presenter)] { presenter->showNext(); });
        }
      } later{self};
      if (*completion) (*completion)(result);
    });
  });
}

}  // namespace platform
