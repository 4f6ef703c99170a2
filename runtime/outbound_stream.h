#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/dispatch_queue.h"
#include "platform/base/sequence_checker.h"

namespace runtime {

// What native code sends to one page, in one order: page-side calls and answers to the page's
// calls, posted from any thread and handed to the page's side on the main thread in the order
// they were posted. The first item posted into an empty stream schedules one main-queue task,
// which takes every item posted until it runs; an answer posted on the main thread goes out at
// once, behind whatever was posted before it.
//
// Threads: post from any thread; flush and the sink run on the main thread only.
class OutboundStream : public std::enable_shared_from_this<OutboundStream> {
 public:
  struct Item {
    // A page-side call, [module, method, args] as JSON text; empty for an answer.
    std::string call;
    // For an answer: sends it, on the main thread.
    std::function<void()> answer;
    // Set for a call that must outlive its page (an opened URL): it waits through new documents
    // for the next page, and runs when the page's side goes away before the call was made, so
    // the poster can hand it on.
    std::function<void()> ifUndelivered;

    bool isAnswer() const { return static_cast<bool>(answer); }
  };
  // Takes the items in the order they were posted. Main thread.
  using Sink = std::function<void(std::vector<Item>& items)>;

  static std::shared_ptr<OutboundStream> create(Sink sink);
  OutboundStream(const OutboundStream&) = delete;
  OutboundStream& operator=(const OutboundStream&) = delete;

  void postCall(std::string call, std::function<void()> ifUndelivered = {});
  void postAnswer(std::function<void()> answer);

  // Hands everything posted so far to the sink now. A flush from inside the sink returns at
  // once: the sink's own loop takes what was posted meanwhile, keeping the order. Main thread.
  void flush();

  // Takes the items not yet handed over, without the sink; for the owner's teardown.
  std::vector<Item> takeAll();

 private:
  explicit OutboundStream(Sink sink) : sink_(std::move(sink)) {}
  void post(Item item);

  const Sink sink_;
  std::mutex mutex_;  // guards items_ and scheduled_
  std::vector<Item> items_;
  bool scheduled_ = false;
  bool flushing_ = false;  // main thread only
  [[no_unique_address]] platform::SequenceChecker sequence_{"OutboundStream", platform::DispatchQueue::main()};
};

}  // namespace runtime
