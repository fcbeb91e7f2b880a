// Application pictures from the GTK icon theme (or a picture file an entry names), scaled to
// 64 × 64 and handed out as straight-alpha RGBA.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/app_icon_source.h"
#include "platform/linux/xdg_desktop_entry.h"

namespace tr::platform {

namespace {

// Lets a unique_ptr own one GObject reference and drop it on each return path.
struct Unref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, Unref>;

// Null stands for no picture here, so the caller can try another name.
PixbufPtr from_theme(const std::string& name) {
  // Without a display there is no theme to ask.
  if (name.empty() || !gdk_display_get_default()) return nullptr;
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme) return nullptr;
  GError* error = nullptr;
  // Forcing the size scales a theme picture that comes in another size. The reference returned is
  // ours, and a failed lookup gives null and an error that has to be freed.
  GdkPixbuf* pixbuf = gtk_icon_theme_load_icon(theme, name.c_str(), kAppIconSize,
                                               GTK_ICON_LOOKUP_FORCE_SIZE, &error);
  if (error) g_error_free(error);
  return PixbufPtr(pixbuf);
}

// TRUE keeps the proportions, so a 256 × 128 file comes out as 64 × 32; to_rgba pads the rest.
PixbufPtr from_file(const std::string& file) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_file_at_scale(file.c_str(), kAppIconSize, kAppIconSize, TRUE, &error);
  if (error) g_error_free(error);
  return PixbufPtr(pixbuf);
}

// The picture centred on a transparent 64 × 64 square, 8-bit RGBA.
std::optional<RgbaImage> to_rgba(const PixbufPtr& source) {
  if (!source) return std::nullopt;
  int width = gdk_pixbuf_get_width(source.get());
  int height = gdk_pixbuf_get_height(source.get());
  PixbufPtr fitted;
  if (width > kAppIconSize || height > kAppIconSize) {
    // The smaller ratio makes both sides fit: 128 × 96 gives 0.5 and so 64 × 48. Adding 0.5 rounds
    // to the nearest pixel, and the floor of 1 keeps a very thin picture from shrinking to a side
    // of 0.
    const double scale = std::min(double(kAppIconSize) / width, double(kAppIconSize) / height);
    width = std::max(1, int(width * scale + 0.5));
    height = std::max(1, int(height * scale + 0.5));
    fitted.reset(gdk_pixbuf_scale_simple(source.get(), width, height, GDK_INTERP_BILINEAR));
  } else {
    fitted.reset(GDK_PIXBUF(g_object_ref(source.get())));
  }
  if (!fitted) return std::nullopt;
  // Makes a four-channel copy. FALSE means no colour is turned transparent; alpha already there is
  // kept.
  PixbufPtr rgba(gdk_pixbuf_add_alpha(fitted.get(), FALSE, 0, 0, 0));
  if (!rgba || gdk_pixbuf_get_bits_per_sample(rgba.get()) != 8) return std::nullopt;
  RgbaImage out{kAppIconSize, kAppIconSize,
                std::vector<std::uint8_t>(std::size_t(kAppIconSize) * kAppIconSize * 4, 0)};
  // A pixbuf row may be padded beyond width × 4 bytes, so the rows are copied one by one.
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  // A 64 × 48 picture gets left 0 and top 8, leaving 8 clear rows above and below.
  const int left = (kAppIconSize - width) / 2;
  const int top = (kAppIconSize - height) / 2;
  for (int y = 0; y < height; ++y)
    std::memcpy(&out.pixels[(std::size_t(top + y) * kAppIconSize + left) * 4],
                pixels + std::size_t(y) * stride, std::size_t(width) * 4);
  return out;
}

}  // namespace

std::optional<RgbaImage> draw_app_icon(const std::filesystem::path& launch_path) {
  PixbufPtr picture;
  std::string extension = launch_path.extension().string();
  for (auto& c : extension) c = static_cast<char>(g_ascii_tolower(c));
  if (extension == ".desktop") {
    // A desktop entry that can't be read or names no icon ends here, without the generic picture.
    auto entry = read_desktop_entry(launch_path);
    if (!entry || !entry->icon) return std::nullopt;
    const std::string& icon = *entry->icon;
    picture = icon.front() == '/' ? from_file(icon) : from_theme(icon);
  } else {
    picture = from_theme(launch_path.filename().string());
    // Other files are looked up by their file name first, then get the theme's generic program
    // picture.
    if (!picture) picture = from_theme("application-x-executable");
  }
  return to_rgba(picture);
}

}  // namespace tr::platform
