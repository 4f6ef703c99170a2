#include "runtime/webkit/picked_file_stream.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The engine sends each read it takes from a stream to the web process as one message, and one
// whose body exceeds 4096 bytes goes through a shared memory segment made, mapped and unmapped
// on both sides for that message alone, which costs several times what the bytes do. A read of
// at most this many leaves room for the message's own fields and crosses inline on the socket.
constexpr gsize kReadSize = 4096 - 256;

// Reads from the file run back to back for at most this long before the stream waits until the
// main loop has run whatever else is ready down to idle priority: the engine reads at a higher
// priority than GTK redraws, and a file in the page cache is always ready.
constexpr gint64 kTurnMicroseconds = 2000;

struct TnPickedFileStream {
  GInputStream parent;
  int fd;
  long long remaining;  // bytes left to give; negative: to the end of the file
  gint64 turnEnd;       // when the current run of reads gives way; 0: none running
};

struct TnPickedFileStreamClass {
  GInputStreamClass parent;
};

void tn_picked_file_stream_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(TnPickedFileStream, tn_picked_file_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, tn_picked_file_stream_pollable_init))

gssize readSome(GObject* object, void* buffer, gsize count, GError** error) {
  auto* self = reinterpret_cast<TnPickedFileStream*>(object);
  if (self->remaining >= 0 && static_cast<unsigned long long>(self->remaining) < count) count = static_cast<gsize>(self->remaining);
  if (count == 0) return 0;
  count = std::min(count, kReadSize);
  for (;;) {
    const ssize_t got = ::read(self->fd, buffer, count);
    if (got >= 0) {
      if (self->remaining >= 0) self->remaining -= got;
      return got;
    }
    if (errno == EINTR) continue;
    const int code = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "Cannot read the picked file: %s", g_strerror(code));
    return -1;
  }
}

gssize streamRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  return readSome(G_OBJECT(stream), buffer, count, error);
}

gboolean streamClose(GInputStream* stream, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<TnPickedFileStream*>(stream);
  if (self->fd < 0) return TRUE;
  const int fd = self->fd;
  self->fd = -1;
  return g_close(fd, error);
}

void streamFinalize(GObject* object) {
  auto* self = reinterpret_cast<TnPickedFileStream*>(object);
  if (self->fd >= 0) g_close(self->fd, nullptr);
  G_OBJECT_CLASS(tn_picked_file_stream_parent_class)->finalize(object);
}

void tn_picked_file_stream_class_init(TnPickedFileStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = streamFinalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = streamRead;
  G_INPUT_STREAM_CLASS(klass)->close_fn = streamClose;
}

void tn_picked_file_stream_init(TnPickedFileStream* self) {
  self->fd = -1;
  self->remaining = -1;
  self->turnEnd = 0;
}

gboolean alwaysCanPoll(GPollableInputStream*) { return TRUE; }
gboolean alwaysReadable(GPollableInputStream*) { return TRUE; }

// A source with nothing to watch: ready once its ready time is set. Its callback is the dummy
// one a pollable source gives its child, which it never calls.
gboolean passOn(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }
gboolean noCallback(gpointer) { return G_SOURCE_CONTINUE; }
GSourceFuncs kWakeFuncs = {nullptr, nullptr, passOn, nullptr, noCallback, nullptr};

// Ready once the main loop has reached idle priority, that is, has run everything more urgent.
GSource* readySource(GPollableInputStream* stream, GCancellable* cancellable) {
  GSource* wake = g_source_new(&kWakeFuncs, sizeof(GSource));
  GSource* source = g_pollable_source_new_full(stream, wake, cancellable);
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer data) -> gboolean {
        auto* wake = static_cast<GSource*>(data);
        if (!g_source_is_destroyed(wake)) g_source_set_ready_time(wake, 0);
        return G_SOURCE_REMOVE;
      },
      wake, [](gpointer data) { g_source_unref(static_cast<GSource*>(data)); });  // the reference made above
  GMainContext* context = g_main_context_ref_thread_default();
  g_source_attach(idle, context);
  g_main_context_unref(context);
  g_source_unref(idle);
  return source;
}

gssize readNonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  auto* self = reinterpret_cast<TnPickedFileStream*>(stream);
  const gint64 now = g_get_monotonic_time();
  if (self->turnEnd == 0) {
    self->turnEnd = now + kTurnMicroseconds;
  } else if (now >= self->turnEnd) {
    self->turnEnd = 0;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "Giving the main loop a turn");
    return -1;
  }
  return readSome(G_OBJECT(stream), buffer, count, error);
}

void tn_picked_file_stream_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = alwaysCanPoll;
  iface->is_readable = alwaysReadable;
  iface->create_source = readySource;
  iface->read_nonblocking = readNonblocking;
}

}  // namespace

namespace runtime::webkit {

GInputStream* openPickedFileRange(const char* path, long long offset, long long length, GError** error) {
  long long size = 0;
  GInputStream* stream = openPickedFileStream(path, &size, error);
  if (!stream) return nullptr;
  auto* self = reinterpret_cast<TnPickedFileStream*>(stream);
  if (lseek(self->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    const int code = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "%s", g_strerror(code));
    g_object_unref(stream);
    return nullptr;
  }
  self->remaining = length;
  return stream;
}

GInputStream* openPickedFileStream(const char* path, long long* size, GError** error) {
  const int fd = g_open(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    const int code = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "%s", g_strerror(code));
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    g_close(fd, nullptr);
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_REGULAR_FILE, "Not a regular file");
    return nullptr;
  }
  // The engine reads it sequentially, once.
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto* stream = static_cast<TnPickedFileStream*>(g_object_new(tn_picked_file_stream_get_type(), nullptr));
  stream->fd = fd;
  if (size) *size = info.st_size;
  return G_INPUT_STREAM(stream);
}

}  // namespace runtime::webkit
