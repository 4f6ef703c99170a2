/*
 * Loads an image from a path that names a regular, readable file. With a decoder, the size and
 * pixels come from it; otherwise the image keeps only the path.
 */
#include "platform/ui/image.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

bool isReadableFile(const std::string& path) {
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return false;
  // Opening checks read permission, which the regular-file test does not, and the descriptor is
  // closed at once.
  const int fd = g_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

std::optional<Image> Image::fromFile(const std::string& path, ImageDecoder* decoder) {
  if (path.empty() || !isReadableFile(path)) return std::nullopt;
  if (decoder) {
    auto decoded = decoder->decode(path);
    if (!decoded) return std::nullopt;
    return Image(path, decoded->size, std::move(decoded->pixels));
  }
  return Image(path, std::nullopt);
}

}  // namespace platform
