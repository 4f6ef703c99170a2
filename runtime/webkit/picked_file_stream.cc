#include "runtime/webkit/picked_file_stream.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct TnPickedFileStream {
  GInputStream parent;
  int fd;
  long long remaining;  // bytes left to give; negative: to the end of the file
  bool paced;  // the last read came straight after another: the next waits for a turn of the loop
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
  self->paced = false;
}

gboolean alwaysCanPoll(GPollableInputStream*) { return TRUE; }
gboolean alwaysReadable(GPollableInputStream*) { return TRUE; }

GSource* readySource(GPollableInputStream* stream, GCancellable* cancellable) {
  reinterpret_cast<TnPickedFileStream*>(stream)->paced = false;
  GSource* ready = g_timeout_source_new(0);
  GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
  g_source_unref(ready);
  return source;
}

gssize readNonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  auto* self = reinterpret_cast<TnPickedFileStream*>(stream);
  if (self->paced) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "Waiting for a turn of the main loop");
    return -1;
  }
  self->paced = true;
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
