#include "platform/gtk/image_decoder.h"

#include <glib/gstdio.h>

#include "platform/base/glib_ptr.h"

namespace platform::gtk {
namespace {

struct GStrvDeleter {
  void operator()(gchar** strv) const { g_strfreev(strv); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

class GdkImageDecoder : public ImageDecoder {
 public:
  std::optional<DecodedImage> decode(const std::string& path) override {
    GdkTexture* texture = textureFromFile(path);
    if (!texture) return std::nullopt;
    const Size size{double(gdk_texture_get_width(texture)), double(gdk_texture_get_height(texture))};
    return DecodedImage{size, std::shared_ptr<void>(texture, g_object_unref)};
  }
};

// Whether file exists and was modified after source.
bool isNewerThan(const std::string& file, const std::string& source) {
  GStatBuf fileInfo, sourceInfo;
  if (g_stat(file.c_str(), &fileInfo) != 0 || g_stat(source.c_str(), &sourceInfo) != 0) return false;
  return fileInfo.st_mtime > sourceInfo.st_mtime;
}

}  // namespace

std::shared_ptr<ImageDecoder> makeImageDecoder() { return std::make_shared<GdkImageDecoder>(); }

GdkTexture* textureFromFile(const std::string& path) {
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_filename(path.c_str(), &error);
  GErrorPtr owned(error);
  return texture;
}

bool installApplicationIcon(const Image& image, const std::string& iconName) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  // Laid out as a part of the hicolor theme, so that the name counts as a themed icon.
  GCharPtr folder(g_build_filename(g_get_user_cache_dir(), "tallynest", "icons", nullptr));
  GCharPtr apps(g_build_filename(folder.get(), "hicolor", "256x256", "apps", nullptr));
  if (g_mkdir_with_parents(apps.get(), 0700) != 0) return false;
  const std::string file = std::string(apps.get()) + "/" + iconName + ".png";
  // Written once per icon file: every later launch finds it newer than its source.
  if (!isNewerThan(file, image.path())) {
    // The decoder's texture when the image has one, so the file is not decoded twice.
    GObjectPtr<GdkTexture> texture(image.pixels() ? GDK_TEXTURE(g_object_ref(image.pixels().get()))
                                                  : textureFromFile(image.path()));
    if (!texture || !gdk_texture_save_to_png(texture.get(), file.c_str())) return false;
  }

  GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
  GStrvPtr paths(gtk_icon_theme_get_search_path(theme));
  bool known = false;
  for (gchar** path = paths.get(); path && *path; ++path) known = known || g_strcmp0(*path, folder.get()) == 0;
  if (!known) gtk_icon_theme_add_search_path(theme, folder.get());
  gtk_window_set_default_icon_name(iconName.c_str());
  return true;
}

}  // namespace platform::gtk
