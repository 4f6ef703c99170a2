#include "runtime/promise.h"

#include <utility>


namespace runtime {

namespace {

std::atomic<std::uint64_t> gIgnoredSettlements{0};

}  // namespace

PromiseState::PromiseState(Reply reply) : reply_(std::move(reply)) {}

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
  // The transport keeps the answer in its place behind what was sent to the page before it.
  if (reply) reply(std::move(settlement));
  return true;
}

std::uint64_t PromiseState::ignoredSettlementCount() { return gIgnoredSettlements.load(std::memory_order_relaxed); }

void Resolve::operator()(Value value) const {
  if (state_) state_->settle(std::move(value));
}

void Reject::operator()(std::string code, std::string message, std::optional<platform::Error> error) const {
  if (state_) state_->settle(Rejection{std::move(code), std::move(message), std::move(error)});
}

Promise makePromise(Reply reply) {
  auto state = std::make_shared<PromiseState>(std::move(reply));
  return Promise{Resolve(state), Reject(state)};
}

}  // namespace runtime
