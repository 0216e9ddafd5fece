/*
 * Decodes, scales and encodes images through gdk-pixbuf. The leading bytes decide the format, and
 * that format selects the loader by name. Pixbufs are held in a shared pointer whose deleter
 * releases the GObject reference, so copies of an image share the same pixels. Scaling and
 * encoding need an image that holds a pixbuf, as a successful decode gives.
 */
#include "platform/image/image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

namespace platform::image {
namespace {

bool starts(std::string_view bytes, std::string_view prefix, size_t at = 0) {
  // The length test comes first because substr throws when the offset lies past the end; short
  // input is simply no match.
  return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

bool looks_like_svg(std::string_view bytes) {
  std::string_view head = bytes.substr(0, 4096);
  // The set holds blanks and the three bytes of a UTF-8 byte order mark, so either may precede the
  // first tag. An "<svg" that starts beyond the first 4096 bytes is not found.
  size_t start = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start == std::string_view::npos || head[start] != '<') return false;
  return head.find("<svg") != std::string_view::npos;
}

const char* loader_name(Format format) {
  switch (format) {
    case Format::Jpeg:
      return "jpeg";
    case Format::Png:
      return "png";
    case Format::Gif:
      return "gif";
    case Format::Webp:
      return "webp";
    case Format::Avif:
      return "avif";
    case Format::Bmp:
      return "bmp";
    case Format::Ico:
      return "ico";
    case Format::Svg:
      return "svg";
  }
  return "png";
}

GdkPixbuf* pixbuf(const std::shared_ptr<void>& p) { return static_cast<GdkPixbuf*>(p.get()); }

// Takes over the caller's reference without adding one. The deleter also runs for a null pointer,
// hence its check.
std::shared_ptr<void> own(GdkPixbuf* p) {
  return std::shared_ptr<void>(p, [](void* q) {
    if (q) g_object_unref(q);
  });
}

struct SizeCheck {
  int64_t max_pixels;
  bool too_large = false;
};

void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* check = static_cast<SizeCheck*>(data);
  // Widened before multiplying: 50000 by 50000 is 2,500,000,000, more than a 32-bit int holds.
  if (static_cast<int64_t>(width) * height > check->max_pixels) {
    check->too_large = true;
    // The signal arrives once the dimensions are known. Asking for 1 by 1 spares loaders that
    // honour it the full-size pixels, and the flag makes decode discard the result.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

// Consumes the error: the message is copied before the error is freed, and the caller must not use
// it afterwards.
std::string take_error(GError* error, const char* fallback) {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

std::pair<int, int> fitted(int width, int height, int box) {
  if (width <= box && height <= box) return {width, height};
  // The tighter side decides: 4000 by 1000 in a box of 1000 scales by 0.25 to 1000 by 250. Very
  // thin images keep at least one pixel: 5000 by 2 scales by 0.2, and the height would round to 0.
  double scale = std::min(static_cast<double>(box) / width, static_cast<double>(box) / height);
  return {std::max(1, static_cast<int>(width * scale + 0.5)), std::max(1, static_cast<int>(height * scale + 0.5))};
}

Expected<std::string, std::string> save(GdkPixbuf* p, const char* type, const char* quality) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // The options are key and value pairs ended by a null pointer, so without a quality the list is
  // just the terminator.
  gboolean ok = quality ? gdk_pixbuf_save_to_buffer(p, &buffer, &size, type, &error, "quality", quality, nullptr)
                        : gdk_pixbuf_save_to_buffer(p, &buffer, &size, type, &error, nullptr);
  if (!ok) return unexpected(take_error(error, "encoder failed"));
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

}  // namespace

std::optional<Format> sniff(std::string_view bytes) {
  if (starts(bytes, "\xFF\xD8\xFF")) return Format::Jpeg;
  if (starts(bytes, "\x89PNG\r\n\x1A\n")) return Format::Png;
  if (starts(bytes, "GIF87a") || starts(bytes, "GIF89a")) return Format::Gif;
  // RIFF is a container shared with other formats such as WAV, so the tag at offset 8 has to match
  // too.
  if (starts(bytes, "RIFF") && starts(bytes, "WEBP", 8)) return Format::Webp;
  // The first four bytes are the box length, which varies; the brand follows "ftyp". Only the
  // major brand is looked at.
  if (starts(bytes, "ftyp", 4) && (starts(bytes, "avif", 8) || starts(bytes, "avis", 8))) return Format::Avif;
  if (starts(bytes, "BM") && bytes.size() > 14) return Format::Bmp;
  // The explicit length is needed because the prefix begins with NUL: built from the bare literal,
  // the view would be empty and match any input.
  if (starts(bytes, std::string_view("\0\0\1\0", 4)) && bytes.size() > 6) return Format::Ico;
  if (looks_like_svg(bytes)) return Format::Svg;
  return std::nullopt;
}

Image solid(int width, int height, uint32_t rgba) {
  Image image;
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(p, rgba);
  image.pixbuf_ = own(p);
  return image;
}

int Image::width() const { return gdk_pixbuf_get_width(pixbuf(pixbuf_)); }
int Image::height() const { return gdk_pixbuf_get_height(pixbuf(pixbuf_)); }

Expected<Image, std::string> decode(std::string_view bytes, int64_t max_pixels) {
  auto format = sniff(bytes);
  if (!format) return unexpected(std::string("unrecognised image format"));
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(loader_name(*format), &error);
  if (!loader) return unexpected(take_error(error, "no decoder for this format"));
  // The signal handler writes to this local through its address, so it must outlive the loader.
  SizeCheck check{max_pixels};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &check);
  bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // A loader must be closed before its last reference goes, even after a failed write. In that
  // case no error slot is passed, since the first error already occupies it.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  Image image;
  if (written && closed && !check.too_large) {
    // The loader owns its pixbuf, so an extra reference keeps the pixels alive after the loader is
    // released.
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) image.pixbuf_ = own(GDK_PIXBUF(g_object_ref(p)));
  }
  g_object_unref(loader);
  // Checked before the missing pixbuf, so an oversized image is reported as such whatever the
  // loader said.
  if (check.too_large) {
    if (error) g_error_free(error);
    return unexpected(std::string("image exceeds 50 megapixels"));
  }
  if (!image.pixbuf_) return unexpected(take_error(error, "image could not be decoded"));
  if (error) g_error_free(error);
  return image;
}

Image fit_on_white(const Image& image, int box) {
  GdkPixbuf* src = pixbuf(image.pixbuf_);
  auto [w, h] = fitted(image.width(), image.height(), box);
  // The target has no alpha channel and starts white, so transparent areas come out white and
  // partly transparent ones blend towards it.
  GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(out, 0xFFFFFFFFu);
  // The factors come from the rounded size, per axis, so the picture fills the target exactly:
  // 1000 by 333 in a box of 500 becomes 500 by 167, a vertical factor of 167/333 and not 0.5.
  gdk_pixbuf_composite(src, out, 0, 0, w, h, 0, 0, static_cast<double>(w) / image.width(),
                       static_cast<double>(h) / image.height(), GDK_INTERP_BILINEAR, 255);
  Image result;
  result.pixbuf_ = own(out);
  return result;
}

Image fit(const Image& image, int box) {
  auto [w, h] = fitted(image.width(), image.height(), box);
  // An image that already fits is returned sharing its pixbuf, with no scaling.
  if (w == image.width() && h == image.height()) return image;
  Image result;
  result.pixbuf_ = own(gdk_pixbuf_scale_simple(pixbuf(image.pixbuf_), w, h, GDK_INTERP_BILINEAR));
  return result;
}

Expected<std::string, std::string> encode_jpeg(const Image& image, int quality) {
  // Out-of-range qualities are pulled to the nearest bound, so 120 is passed as "100".
  std::string q = std::to_string(std::clamp(quality, 0, 100));
  return save(pixbuf(image.pixbuf_), "jpeg", q.c_str());
}

Expected<std::string, std::string> encode_png(const Image& image) {
  return save(pixbuf(image.pixbuf_), "png", nullptr);
}

}  // namespace platform::image
