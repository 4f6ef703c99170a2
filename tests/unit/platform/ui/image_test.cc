/*
 * Tests Image::fromFile, which takes a path and an optional ImageDecoder. Without a decoder, any
 * readable regular file loads with its path and no size. With a decoder, its result decides both
 * whether the image loads and its size. The fixture creates a temporary folder holding a one-byte
 * .png file and a one-byte .txt file, and removes them afterwards.
 */
#include "platform/ui/image.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Reports 512 by 512 for any path ending in .png and fails every other path, whatever the file
// holds.
class FixedDecoder : public ImageDecoder {
 public:
  std::optional<DecodedImage> decode(const std::string& path) override {
    if (path.ends_with(".png")) return DecodedImage{Size{512, 512}, nullptr};
    return std::nullopt;
  }
};

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = g_dir_make_tmp("tn-image-XXXXXX", nullptr);
    ASSERT_NE(dir_, nullptr);
    png_ = std::string(dir_) + "/AppIcon.png";
    text_ = std::string(dir_) + "/notes.txt";
    ASSERT_TRUE(g_file_set_contents(png_.c_str(), "x", 1, nullptr));
    ASSERT_TRUE(g_file_set_contents(text_.c_str(), "x", 1, nullptr));
  }
  void TearDown() override {
    g_remove(png_.c_str());
    g_remove(text_.c_str());
    g_rmdir(dir_);
    // g_dir_make_tmp returns a newly allocated string, which is freed only after the folder itself
    // is removed.
    g_free(dir_);
  }

  gchar* dir_ = nullptr;
  std::string png_, text_;
};

TEST_F(ImageTest, WithoutDecoderAnyReadableFileLoads) {
  auto image = Image::fromFile(text_, nullptr);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->path(), text_);
  EXPECT_FALSE(image->size().has_value());
  // A missing file, a folder and an empty path all give no image.
  EXPECT_FALSE(Image::fromFile(std::string(dir_) + "/missing.icns", nullptr).has_value());
  EXPECT_FALSE(Image::fromFile(dir_, nullptr).has_value());  // a folder is no image
  EXPECT_FALSE(Image::fromFile("", nullptr).has_value());
}

TEST_F(ImageTest, DecoderDecides) {
  FixedDecoder decoder;
  auto image = Image::fromFile(png_, &decoder);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), (Size{512, 512}));
  EXPECT_FALSE(Image::fromFile(text_, &decoder).has_value());
}

}  // namespace
}  // namespace platform
