#include "runtime/promise.h"

#include <utility>

#include "platform/base/dispatch_queue.h"


namespace runtime {

namespace {

std::atomic<std::uint64_t> gIgnoredSettlements{0};

}  // namespace

PromiseState::PromiseState(Reply reply, ReplyThread replyThread)
    : reply_(std::move(reply)), replyThread_(replyThread) {}

PromiseState::~PromiseState() {
  if (!isSettled()) {
    settle(Rejection{kNotSettledCode, "The native method ended without settling its promise", std::nullopt});
  }
}

bool PromiseState::settle(Settlement settlement) {
  if (settled_.exchange(true, std::memory_order_acq_rel)) {
    gIgnoredSettlements.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // Only the winner of the exchange gets here, so reply_ is touched by one thread alone.
  Reply reply = std::move(reply_);
  reply_ = nullptr;
  if (!reply) return true;
  // A transport's reply puts the answer in the page's stream from this thread, behind what this
  // thread sent the page before it.
  if (replyThread_ == ReplyThread::Settling) {
    reply(std::move(settlement));
    return true;
  }
  platform::DispatchQueue::main()->runOrPost(
      [reply = std::move(reply), settlement = std::move(settlement)]() mutable { reply(std::move(settlement)); });
  return true;
}

std::uint64_t PromiseState::ignoredSettlementCount() { return gIgnoredSettlements.load(std::memory_order_relaxed); }

void Resolve::operator()(Value value) const {
  if (state_) state_->settle(std::move(value));
}

void Reject::operator()(std::string code, std::string message, std::optional<platform::Error> error) const {
  if (state_) state_->settle(Rejection{std::move(code), std::move(message), std::move(error)});
}

Promise makePromise(Reply reply, ReplyThread replyThread) {
  auto state = std::make_shared<PromiseState>(std::move(reply), replyThread);
  return Promise{Resolve(state), Reject(state)};
}

}  // namespace runtime
