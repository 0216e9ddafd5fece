/*
 * Turns picture bytes into a JPEG that fits a square box. The bytes go through a gdk-pixbuf loader
 * whose size callback can refuse a picture before its pixels are allocated; the result is scaled,
 * stripped of alpha if it has any, and saved to memory. A step that fails ends the call with none.
 */
#include "platform/image/jpeg_fit.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <memory>

namespace platform::image {
namespace {

constexpr int64_t kMaxPixels = 50'000'000;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;
using Loader = std::unique_ptr<GdkPixbufLoader, Unref>;

// Shrinks the load of an oversized picture to one pixel before its memory is taken; the flag refuses it.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer too_big) {
  // Multiplied in 64 bits because the product can pass the int range: 50,000 × 50,000 is 2.5
  // billion. A picture of exactly 50,000,000 pixels still passes.
  if (static_cast<int64_t>(width) * height > kMaxPixels) {
    *static_cast<bool*>(too_big) = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

Pixbuf decode(std::string_view bytes) {
  Loader loader(gdk_pixbuf_loader_new());
  bool too_big = false;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &too_big);
  GError* error = nullptr;
  bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  if (error) g_clear_error(&error);
  // Closing tells the loader that no more bytes follow, so a picture that ends too early may fail
  // only here. Both results are kept, and the error must be null again before this second call.
  bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
  if (error) g_clear_error(&error);
  if (!written || !closed || too_big) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return nullptr;
  // The loader owns the pixbuf it hands out and goes away on return, so the result takes a
  // reference of its own.
  return Pixbuf(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// At least 1, since a pixbuf cannot have an empty side: 1000 × 10 in a box of 48 has ratio 0.048,
// and the height 0.48 would round to 0.
int scaled(int side, double ratio) { return std::max(1, static_cast<int>(std::lround(side * ratio))); }

// The colour values of every pixel, alpha left out.
Pixbuf without_alpha(GdkPixbuf* source) {
  int width = gdk_pixbuf_get_width(source), height = gdk_pixbuf_get_height(source);
  Pixbuf out(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  if (!out) return nullptr;
  // Rows may be padded, so each side steps by its own stride: five RGB pixels take 15 bytes but
  // may sit in a row of 16.
  int from_stride = gdk_pixbuf_get_rowstride(source), to_stride = gdk_pixbuf_get_rowstride(out.get());
  int channels = gdk_pixbuf_get_n_channels(source);
  const guchar* from = gdk_pixbuf_read_pixels(source);
  guchar* to = gdk_pixbuf_get_pixels(out.get());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) to[y * to_stride + x * 3 + c] = from[y * from_stride + x * channels + c];
  return out;
}

}  // namespace

std::optional<std::string> fit_jpeg(std::string_view bytes, int box, int quality) {
  Pixbuf picture = decode(bytes);
  if (!picture) return std::nullopt;
  int width = gdk_pixbuf_get_width(picture.get()), height = gdk_pixbuf_get_height(picture.get());
  if (width <= 0 || height <= 0 || box <= 0) return std::nullopt;
  // The smaller ratio makes both sides fit: 600 × 900 in a box of 300 gives 0.5 and 0.333, hence
  // 200 × 300.
  double ratio = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  Pixbuf resized(gdk_pixbuf_scale_simple(picture.get(), scaled(width, ratio), scaled(height, ratio), GDK_INTERP_TILES));
  if (!resized) return std::nullopt;
  if (gdk_pixbuf_get_has_alpha(resized.get()) || gdk_pixbuf_get_n_channels(resized.get()) != 3) {
    resized = without_alpha(resized.get());
    if (!resized) return std::nullopt;
  }
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  std::string level = std::to_string(quality);
  bool saved =
      gdk_pixbuf_save_to_buffer(resized.get(), &buffer, &size, "jpeg", &error, "quality", level.c_str(), nullptr);
  if (error) g_clear_error(&error);
  if (!saved || !buffer) return std::nullopt;
  // The buffer belongs to GLib: its bytes are copied by length, as a JPEG contains zero bytes, and
  // it is then released with g_free.
  std::string jpeg(buffer, size);
  g_free(buffer);
  return jpeg;
}

}  // namespace platform::image
