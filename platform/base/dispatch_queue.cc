#include "platform/base/dispatch_queue.h"

#include <glib-unix.h>
#include <glib.h>

#include <atomic>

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

struct TimerWork {
  std::shared_ptr<DispatchQueue> queue;
  DispatchQueue::Work work;
};

}  // namespace

struct DispatchQueue::ThreadState {
  GMainLoop* loop = nullptr;
  std::thread thread;
};

DispatchQueue::DispatchQueue(std::string label, GMainContext* context, bool isMain)
    : label_(std::move(label)), context_(g_main_context_ref(context)), isMain_(isMain) {}

DispatchQueue::~DispatchQueue() {
  if (thread_) {
    g_main_loop_quit(thread_->loop);
    if (thread_->thread.get_id() == std::this_thread::get_id()) {
      // The last reference went away in work running on the queue itself.
      thread_->thread.detach();
    } else {
      thread_->thread.join();
    }
  }
  g_main_context_unref(context_);
}

const std::shared_ptr<DispatchQueue>& DispatchQueue::main() {
  static const std::shared_ptr<DispatchQueue> queue(
      new DispatchQueue("io.tallynest.main", g_main_context_default(), true));
  return queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::serial(std::string label) {
  GMainContext* context = g_main_context_new();
  std::shared_ptr<DispatchQueue> queue(new DispatchQueue(std::move(label), context, false));
  queue->thread_ = std::make_shared<ThreadState>();
  queue->thread_->loop = g_main_loop_new(context, FALSE);
  // The thread keeps its own references so that it can finish after the queue is gone.
  GMainLoop* loop = g_main_loop_ref(queue->thread_->loop);
  queue->thread_->thread = std::thread([context, loop] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  });
  g_main_loop_unref(queue->thread_->loop);
  return queue;
}

bool DispatchQueue::isCurrent() const {
  if (tCurrentQueue == this) return true;
  return isMain_ && std::this_thread::get_id() == kMainThreadId;
}

void DispatchQueue::runMarkedCurrent(const Work& work) {
  CurrentQueueScope scope(this);
  work();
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
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &DispatchQueue::drain, this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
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
    queue->runMarkedCurrent(work);
  }
  return G_SOURCE_CONTINUE;
}

void DispatchQueue::after(std::chrono::nanoseconds delay, Work work) {
  const auto micros = std::chrono::ceil<std::chrono::microseconds>(std::max(delay, std::chrono::nanoseconds(0)));
  // Measured from now, so the hop below cannot make the timer fire early.
  const gint64 readyTime = g_get_monotonic_time() + micros.count();
  // The timer's source is made on the queue's own thread; only this work crosses threads.
  async([self = shared_from_this(), readyTime, work = std::move(work)]() mutable {
    GSource* source = g_source_new(&kOneShotFuncs, sizeof(GSource));
    g_source_set_ready_time(source, readyTime);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto* timer = static_cast<TimerWork*>(data);
          timer->queue->runMarkedCurrent(timer->work);
          return G_SOURCE_REMOVE;
        },
        new TimerWork{self, std::move(work)}, [](gpointer data) { delete static_cast<TimerWork*>(data); });
    g_source_attach(source, self->context_);
    g_source_unref(source);
  });
}

struct ReadSource::State {
  std::atomic<bool> cancelled{false};
  std::function<void()> handler;  // set before the source exists, then only read on the queue
  std::mutex mutex;               // guards source and cancelHandler, shared by callers and the queue
  GSource* source = nullptr;      // owned reference, once attached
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
      if (dispatch->state->cancelled.load()) return G_SOURCE_REMOVE;
      dispatch->queue->runMarkedCurrent(dispatch->state->handler);
      return G_SOURCE_CONTINUE;
    };
    std::lock_guard lock(state->mutex);
    if (state->cancelled.load()) return;
    GSource* fdSource = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    // GLib's documented way to set an fd source's callback: through the generic function type.
    g_source_set_callback(fdSource, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(onReadable)),
                          new Dispatch{queue, state}, [](gpointer data) { delete static_cast<Dispatch*>(data); });
    g_source_attach(fdSource, queue->context());
    state->source = fdSource;
  });
  return source;
}

ReadSource::~ReadSource() {
  cancel();
  std::lock_guard lock(state_->mutex);
  if (state_->source) g_source_unref(state_->source);
  state_->source = nullptr;
}

void ReadSource::cancel() {
  if (state_->cancelled.exchange(true)) return;
  std::function<void()> cancelHandler;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->source) g_source_destroy(state_->source);
    cancelHandler = std::move(state_->cancelHandler);
  }
  // Queued behind any handler still running, so it runs after the last one.
  if (cancelHandler) queue_->async(std::move(cancelHandler));
}

void ReadSource::setCancelHandler(std::function<void()> handler) {
  std::lock_guard lock(state_->mutex);
  state_->cancelHandler = std::move(handler);
}

bool ReadSource::isCancelled() const { return state_->cancelled.load(); }

}  // namespace platform
