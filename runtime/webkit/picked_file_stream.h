#pragma once

typedef struct _GInputStream GInputStream;
typedef struct _GError GError;

namespace runtime::webkit {

// A stream of a file's bytes that reads on the thread that asks, and says it is always ready:
// GIO then serves an asynchronous read at once on the caller's thread instead of handing each
// chunk to a worker thread, which for a file in the page cache is several times faster than a
// GFileInputStream, and nothing is mapped, so the host's memory stays flat however large the
// file. The file is opened now: a file moved or deleted later still reads to its end, one gone
// already fails here. Reads run on the thread that calls them (the main thread, for the page
// scheme); each is one read(2) of a file, which does not wait on anything but the disk, of a
// little under 4 KiB, the most the engine passes on to the web process without a shared memory
// segment of its own. Asynchronous reads give the rest of the main loop a turn every few
// milliseconds.
// With a range, only the bytes from offset on, at most length of them (length < 0: to the end);
// size is the whole file's.
GInputStream* openPickedFileStream(const char* path, long long* size, GError** error);
GInputStream* openPickedFileRange(const char* path, long long offset, long long length, GError** error);

}  // namespace runtime::webkit
