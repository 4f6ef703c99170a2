#include "runtime/outbound_stream.h"

#include <utility>

#include "platform/base/dispatch_queue.h"

namespace runtime {

std::shared_ptr<OutboundStream> OutboundStream::create(Sink sink) {
  return std::shared_ptr<OutboundStream>(new OutboundStream(std::move(sink)));
}

void OutboundStream::postCall(std::string call, std::function<void()> ifUndelivered) {
  post(Item{std::move(call), {}, std::move(ifUndelivered)});
}

void OutboundStream::postAnswer(std::function<void()> answer) {
  post(Item{{}, std::move(answer), {}});
  // On the main thread the answer need not wait for another main-loop turn: everything posted
  // before it goes first, in this flush.
  if (platform::DispatchQueue::main()->isCurrent()) flush();
}

void OutboundStream::post(Item item) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (!schedule) return;
  platform::DispatchQueue::main()->async([weakSelf = weak_from_this()] {
    if (auto self = weakSelf.lock()) self->flush();
  });
}

void OutboundStream::flush() {
  sequence_.check("flush");
  if (flushing_) return;
  flushing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{flushing_};
  for (;;) {
    std::vector<Item> items;
    {
      std::lock_guard lock(mutex_);
      items.swap(items_);
      // A task already queued finds nothing and costs one empty turn; a post from now on
      // schedules its own.
      scheduled_ = false;
    }
    if (items.empty()) break;
    sink_(items);
  }
}

std::vector<OutboundStream::Item> OutboundStream::takeAll() {
  std::lock_guard lock(mutex_);
  return std::exchange(items_, {});
}

}  // namespace runtime
