#include "platform/base/dispatch_queue.h"

#include "platform/base/console_log.h"
#include "platform/base/manual_clock.h"
#include "platform/base/sequence_checker.h"

#include <glib-unix.h>
#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <string_view>

namespace platform {

namespace {

// The queue whose work is running on this thread, if any.
thread_local const DispatchQueue* tCurrentQueue = nullptr;

// Static initialisation runs on the thread that later runs main().
const std::thread::id kMainThreadId = std::this_thread::get_id();

// How many items one drain runs before it lets the context's other sources (timers, sockets,
// redraws) have a turn.
constexpr int kDrainBatch = 64;

class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const DispatchQueue* queue) : saved_(tCurrentQueue) { tCurrentQueue = queue; }
  ~CurrentQueueScope() { tCurrentQueue = saved_; }

 private:
  const DispatchQueue* saved_;
};

// A source that is ready at a monotonic time and dispatches once. g_timeout_source_new measures
// from the context's cached time, which may lag when the timer is added from another thread, so
// the timer could fire early; a ready time taken now cannot.
gboolean dispatchOnce(GSource*, GSourceFunc callback, gpointer data) {
  callback(data);
  return G_SOURCE_REMOVE;
}
GSourceFuncs kOneShotFuncs = {nullptr, nullptr, dispatchOnce, nullptr, nullptr, nullptr};

// A serial queue's thread is named after its label, so debuggers, `top -H` and the sequence
// checker's messages tell the threads apart: the label without the common prefix, cut to the
// kernel's 15 bytes.
std::string threadNameFor(std::string_view label) {
  constexpr std::string_view kCommonPrefix = "io.tallynest.";
  if (label.starts_with(kCommonPrefix) && label.size() > kCommonPrefix.size()) label.remove_prefix(kCommonPrefix.size());
  return std::string(label.substr(0, 15));
}

struct TimerWork {
  std::shared_ptr<DispatchQueue> queue;
  DispatchQueue::Work work;
};

void logTaskFailure(const std::string& label, std::string_view what) noexcept {
  try {
    consoleLog("DispatchQueue " + label + ": a task threw " + std::string(what));
  } catch (...) {
    // Out of memory while reporting: the task is still over and the queue goes on.
  }
}

}  // namespace

struct DispatchQueue::ThreadState {
  GMainLoopPtr loop;
  std::thread thread;
};

DispatchQueue::DispatchQueue(std::string label, GMainContext* context, bool isMain)
    : label_(std::move(label)), context_(g_main_context_ref(context)), isMain_(isMain) {}

DispatchQueue::~DispatchQueue() {
  if (thread_) {
    g_main_loop_quit(thread_->loop.get());
    if (thread_->thread.get_id() == std::this_thread::get_id()) {
      // The last reference went away in work running on the queue itself.
      thread_->thread.detach();
    } else {
      thread_->thread.join();
    }
  }
}

const std::shared_ptr<DispatchQueue>& DispatchQueue::main() {
  // Never destroyed: module threads may still post to it while static objects are torn down.
  static const auto* const queue = new std::shared_ptr<DispatchQueue>(
      new DispatchQueue("io.tallynest.main", g_main_context_default(), true));
  return *queue;
}

namespace {
// Made while the program loads, on the thread that runs main(): the main queue then never starts
// its life on a worker thread, whose hand-off of it to the main thread (through GLib) no checker
// could see.
[[maybe_unused]] const DispatchQueue* const kMainQueueAtLoad = DispatchQueue::main().get();
}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
  GMainContextPtr context(g_main_context_new());
  std::shared_ptr<DispatchQueue> queue(new DispatchQueue(std::move(label), context.get(), false));
  queue->thread_ = std::make_shared<ThreadState>();
  queue->thread_->loop.reset(g_main_loop_new(context.get(), FALSE));
  // The thread keeps its own references so that it can finish after the queue is gone.
  queue->thread_->thread = std::thread(
      [context = std::move(context), loop = GMainLoopPtr(g_main_loop_ref(queue->thread_->loop.get())),
       name = threadNameFor(queue->label_)] {
        pthread_setname_np(pthread_self(), name.c_str());
        g_main_context_push_thread_default(context.get());
        g_main_loop_run(loop.get());
        g_main_context_pop_thread_default(context.get());
      });
  return queue;
}

bool DispatchQueue::isCurrent() const {
  if (tCurrentQueue == this) return true;
  return isMain_ && std::this_thread::get_id() == kMainThreadId;
}

const DispatchQueue* DispatchQueue::current() {
  if (tCurrentQueue) return tCurrentQueue;
  return std::this_thread::get_id() == kMainThreadId ? main().get() : nullptr;
}

bool DispatchQueue::runsOnThisThread(const DispatchQueue* queue) {
  if (tCurrentQueue == queue) return true;
  return queue == main().get() && std::this_thread::get_id() == kMainThreadId;
}

void DispatchQueue::runOrPost(Work work) {
  if (!work) return;
  if (isCurrent()) return work();
  async(std::move(work));
}

bool DispatchQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  SequenceChecker("DispatchQueue", shared_from_this()).check("runUntil");
  bool expired = false;
  const GSourcePtr deadline(g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(bound.count(), 0))));
  g_source_set_callback(
      deadline.get(),
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(deadline.get(), context_.get());
  bool held = done();
  while (!held && !expired) {
    g_main_context_iteration(context_.get(), TRUE);
    held = done();
  }
  // Detached before expired goes out of scope; the handle then drops our reference.
  g_source_destroy(deadline.get());
  return held;
}

void DispatchQueue::runTask(const Work& work) noexcept {
  CurrentQueueScope scope(this);
  try {
    work();
  } catch (const std::exception& e) {
    logTaskFailure(label_, std::string("an exception: ") + e.what());
  } catch (...) {
    logTaskFailure(label_, "an unknown exception");
  }
}

// Everything that crosses from the enqueuing thread to the queue's thread goes through mutex_:
// GLib's own locking is invisible to the thread sanitizer, and a hand-off it cannot see would
// hide the races it is there to find.
void DispatchQueue::async(Work work) {
  if (!work) return;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(work));
    if (!drainScheduled_) {
      drainScheduled_ = schedule = true;
      // Pending work keeps the queue alive until it has run.
      keepAlive_ = shared_from_this();
    }
  }
  if (!schedule) return;
  GSourcePtr source(g_idle_source_new());
  g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
  g_source_set_callback(source.get(), &DispatchQueue::drain, this, nullptr);
  g_source_attach(source.get(), context_.get());
}

int DispatchQueue::drain(void* data) {
  auto* queue = static_cast<DispatchQueue*>(data);
  for (int i = 0; i < kDrainBatch; ++i) {
    Work work;
    std::shared_ptr<DispatchQueue> lastHold;
    {
      std::lock_guard lock(queue->mutex_);
      if (queue->pending_.empty()) {
        queue->drainScheduled_ = false;
        lastHold = std::move(queue->keepAlive_);
      } else {
        work = std::move(queue->pending_.front());
        queue->pending_.pop_front();
      }
    }
    // Dropping lastHold may end the queue: nothing of it is touched after this.
    if (!work) return G_SOURCE_REMOVE;
    queue->runTask(work);
  }
  return G_SOURCE_CONTINUE;
}

void DispatchQueue::after(std::chrono::nanoseconds delay, Work work) {
  if (!work) return;
  if (isMain_ && ManualClock::takeMainQueueTimer(delay, work)) return;
  const auto micros = std::chrono::ceil<std::chrono::microseconds>(std::max(delay, std::chrono::nanoseconds(0)));
  // Measured from now, so the hop below cannot make the timer fire early.
  const gint64 readyTime = g_get_monotonic_time() + micros.count();
  // The timer's source is made on the queue's own thread; only this work crosses threads.
  async([self = shared_from_this(), readyTime, work = std::move(work)]() mutable {
    GSourcePtr source(g_source_new(&kOneShotFuncs, sizeof(GSource)));
    g_source_set_ready_time(source.get(), readyTime);
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
          auto* timer = static_cast<TimerWork*>(data);
          timer->queue->runTask(timer->work);
          return G_SOURCE_REMOVE;
        },
        new TimerWork{self, std::move(work)}, [](gpointer data) { delete static_cast<TimerWork*>(data); });
    g_source_attach(source.get(), self->context_.get());
  });
}

struct ReadSource::State {
  std::function<void()> handler;  // set before the source exists, then only read on the queue
  // Guards everything below; shared by the callers of cancel and the queue. Starting the handler
  // and cancelling both happen under it, so a cancel either comes first and the handler never
  // starts, or finds it running and (from another thread) waits for it to return.
  std::mutex mutex;
  std::condition_variable handlerReturned;
  bool cancelled = false;
  bool handlerRunning = false;
  GSourcePtr source;  // once attached
  std::function<void()> cancelHandler;
};

ReadSource::ReadSource(int fd, std::shared_ptr<DispatchQueue> queue, std::shared_ptr<State> state)
    : fd_(fd), queue_(std::move(queue)), state_(std::move(state)) {}

std::shared_ptr<ReadSource> ReadSource::create(int fd, std::shared_ptr<DispatchQueue> queue,
                                               std::function<void()> handler) {
  auto state = std::make_shared<State>();
  state->handler = std::move(handler);
  std::shared_ptr<ReadSource> source(new ReadSource(fd, queue, state));

  // The fd source is made and attached on the queue's own thread (see DispatchQueue::async).
  queue->async([fd, queue, state] {
    struct Dispatch {
      std::shared_ptr<DispatchQueue> queue;
      std::shared_ptr<State> state;
    };
    GUnixFDSourceFunc onReadable = [](gint, GIOCondition, gpointer data) -> gboolean {
      auto* dispatch = static_cast<Dispatch*>(data);
      State& state = *dispatch->state;
      {
        std::lock_guard lock(state.mutex);
        if (state.cancelled) return G_SOURCE_REMOVE;
        state.handlerRunning = true;
      }
      dispatch->queue->runTask(state.handler);
      {
        std::lock_guard lock(state.mutex);
        state.handlerRunning = false;
      }
      state.handlerReturned.notify_all();
      return G_SOURCE_CONTINUE;
    };
    std::lock_guard lock(state->mutex);
    if (state->cancelled) return;
    GSourcePtr fdSource(g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)));
    // GLib's documented way to set an fd source's callback: through the generic function type.
    g_source_set_callback(fdSource.get(), reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(onReadable)),
                          new Dispatch{queue, state}, [](gpointer data) { delete static_cast<Dispatch*>(data); });
    g_source_attach(fdSource.get(), queue->context());
    state->source = std::move(fdSource);
  });
  return source;
}

ReadSource::~ReadSource() {
  cancel();
  std::lock_guard lock(state_->mutex);
  state_->source.reset();
}

void ReadSource::cancel() {
  std::function<void()> cancelHandler;
  {
    std::unique_lock lock(state_->mutex);
    if (!state_->cancelled) {
      state_->cancelled = true;
      if (state_->source) g_source_destroy(state_->source.get());
      cancelHandler = std::move(state_->cancelHandler);
    }
    // On the queue the handler is either this caller or not running; elsewhere it may be, and
    // the caller is about to close the descriptor it reads.
    if (!queue_->isCurrent()) state_->handlerReturned.wait(lock, [this] { return !state_->handlerRunning; });
  }
  // Queued behind any handler still running, so it runs after the last one.
  if (cancelHandler) queue_->async(std::move(cancelHandler));
}

void ReadSource::setCancelHandler(std::function<void()> handler) {
  std::lock_guard lock(state_->mutex);
  state_->cancelHandler = std::move(handler);
}

bool ReadSource::isCancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

}  // namespace platform
