#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"

namespace platform {

// What a decoder made of an image file: its size in pixels and the decoded pixels in the peer
// layer's own form (for GTK a GdkTexture), opaque here.
struct DecodedImage {
  Size size;
  std::shared_ptr<void> pixels;
};

// Decodes image files. The GTK layer makes one backed by GDK and gdk-pixbuf
// (platform::gtk::makeImageDecoder), which the program hands on in its host services. Main thread.
class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  // None when the file does not decode.
  virtual std::optional<DecodedImage> decode(const std::string& path) = 0;
};

// An image loaded from a file: its path and, where a decoder read it, its size and the decoded
// pixels, which the peer layer uses instead of decoding the file again. Plain value; main thread.
class Image {
 public:
  // With a decoder: none when the file does not decode. Without one (null): none when the file
  // cannot be opened for reading; the size is then unknown.
  static std::optional<Image> fromFile(const std::string& path, ImageDecoder* decoder);

  const std::string& path() const { return path_; }
  const std::optional<Size>& size() const { return size_; }
  // The decoder's pixels, or null when no decoder read the file.
  const std::shared_ptr<void>& pixels() const { return pixels_; }

  // The same file at the same size; the pixels are a cache of it.
  bool operator==(const Image& other) const { return path_ == other.path_ && size_ == other.size_; }

 private:
  Image(std::string path, std::optional<Size> size, std::shared_ptr<void> pixels = nullptr)
      : path_(std::move(path)), size_(size), pixels_(std::move(pixels)) {}

  std::string path_;
  std::optional<Size> size_;
  std::shared_ptr<void> pixels_;
};

}  // namespace platform
