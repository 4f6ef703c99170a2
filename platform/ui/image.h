#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"

namespace platform {

// Reads an image file far enough to know that it decodes and how large it is. The GTK layer
// installs one backed by gdk-pixbuf; without it images are not decoded. Main thread.
class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  // The image's size in pixels, or none when the file does not decode.
  virtual std::optional<Size> decodedSize(const std::string& path) = 0;
};

// An image loaded from a file: its path and, where a decoder knows it, its size. The pixels stay
// with the peer layer, which reads the file again when it needs them. Plain value; main thread.
class Image {
 public:
  // With a decoder installed: none when the file does not decode. Without one: none when the
  // file cannot be opened for reading; the size is then unknown.
  static std::optional<Image> fromFile(const std::string& path);

  // Installs the decoder used by fromFile; null removes it.
  static void setDecoder(std::shared_ptr<ImageDecoder> decoder);

  const std::string& path() const { return path_; }
  const std::optional<Size>& size() const { return size_; }

  bool operator==(const Image&) const = default;

 private:
  Image(std::string path, std::optional<Size> size) : path_(std::move(path)), size_(size) {}

  std::string path_;
  std::optional<Size> size_;
};

}  // namespace platform
