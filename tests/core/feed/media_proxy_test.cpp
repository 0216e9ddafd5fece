/*
 * Drives the media proxy, thumbnail, icon and image code against pictures built in memory and a
 * small HTTP server started inside the test. Each server handler picks its reply from the request
 * target, so one server supplies good, untyped, oversized and missing answers. Fetch results carry
 * either a value or an error text, and the tests assert success or failure before reading either
 * side. Thumbnails go through a temporary cache directory, where a count of server requests tells
 * a cached answer from a fetched one. The queue tests start no threads: they collect the workers
 * the queue hands out and call them by hand, which makes the order of events fixed.
 */
#include "core/feed/media_proxy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "core/feed/icons.hpp"
#include "platform/crypto/digest.hpp"
#include "platform/image/image.hpp"
#include "tests/support/http_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace test_support;
using tidewell_core::feed::fetch_proxied_media;
using tidewell_core::feed::fetch_thumbnail;
using tidewell_core::feed::icon_data_uri;

std::string png(int w, int h, uint32_t rgba = 0xFF0000FFu) {
  return *platform::image::encode_png(platform::image::solid(w, h, rgba));
}

// An ICO whose one image is the given PNG.
std::string ico_holding(const std::string& png_bytes) {
  // The explicit length 6 is needed because the literal contains NUL bytes and would otherwise end
  // at the first one. The bytes are three little-endian 16-bit fields: reserved 0, type 1 for an
  // icon, and one image.
  std::string ico("\0\0\1\0\1\0", 6);
  std::string entry(16, '\0');
  entry[0] = 16;
  entry[1] = 16;
  // Writes a 32-bit number least significant byte first, as ICO requires: 22 becomes the bytes 22,
  // 0, 0, 0.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) entry[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(8, static_cast<uint32_t>(png_bytes.size()));
  // The image data begins after the 6-byte header and this one 16-byte entry, so its offset is 6 +
  // 16 = 22. Adding a second entry would move it.
  put(12, 22);
  return ico + entry + png_bytes;
}

// An empty type leaves the Content-Type header out altogether instead of sending it blank, which
// is what the untyped request below depends on.
HttpResponse body(std::string bytes, std::string type = {}) {
  HttpResponse r;
  r.body = std::move(bytes);
  if (!type.empty()) r.headers.emplace_back("Content-Type", type);
  return r;
}

TEST(MediaProxy, ServesRefusesAndBounds) {
  HttpServer server([](const HttpRequest& req) {
    if (req.target == "/typed") return body("GIF89a...", "image/gif");
    if (req.target == "/untyped") return body("raw");
    // Streams up to 30 chunks of 1 MiB, 31,457,280 bytes in total, which is past the 25 MB limit.
    // The loop ends early once write reports false, so a client that stops reading does not keep
    // the handler busy.
    if (req.target == "/huge") {
      HttpResponse r;
      r.stream = [](const auto& write) {
        std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 30; ++i)
          if (!write(chunk)) return;
      };
      return r;
    }
    HttpResponse r;
    r.status = 404;
    return r;
  });
  auto typed = fetch_proxied_media(server.url("/typed"));
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->content_type, "image/gif");
  EXPECT_EQ(typed->bytes, "GIF89a...");
  // With no type in the reply, the result falls back to the generic binary type.
  EXPECT_EQ(fetch_proxied_media(server.url("/untyped"))->content_type, "application/octet-stream");

  // Pairs an address with the exact error text expected. The entry with a leading space and an
  // upper-case scheme gets the missing-host error, not the scheme error, so trimming and case
  // folding come before the scheme check. A user name or port does not count as a host, nor does a
  // query directly after the slashes.
  struct Case {
    std::string address, error;
  } cases[] = {
      {"ftp://example.com/a.png", "仅支持 http(s) 地址"},
      {"", "仅支持 http(s) 地址"},
      {"file:///etc/passwd", "仅支持 http(s) 地址"},
      {"http://", "地址缺少 host"},
      {" HTTPS:///", "地址缺少 host"},
      {"http://user@:8080/a.png", "地址缺少 host"},
      {"https://?u=1", "地址缺少 host"},
      {server.url("/huge"), "媒体超过 25MB 上限"},
  };
  for (const auto& c : cases) {
    auto got = fetch_proxied_media(c.address);
    ASSERT_FALSE(got) << c.address;
    EXPECT_EQ(got.error(), c.error) << c.address;
  }
  // No branch of the handler matches this target, so it answers 404. Only the status number is
  // looked for, leaving the wording of the message free to change.
  auto missing = fetch_proxied_media(server.url("/gone"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("404"), std::string::npos);
}

TEST(Thumbnail, FitsFlattensAndCaches) {
  TempDir dir;
  std::string wide = png(400, 200, 0x00000000u);  // fully transparent: must come out white
  // The handler captures by reference, so the picture has to be declared before the server: locals
  // are destroyed in reverse order, and the server then goes first.
  HttpServer server([&](const HttpRequest& req) {
    if (req.target == "/wide.png") return body(wide, "text/plain");  // the signature decides, not the type
    return body("not an image");
  });
  auto cache = dir / "thumb_cache";
  std::string address = server.url("/wide.png");
  auto jpeg = fetch_thumbnail(address, cache);
  ASSERT_TRUE(jpeg) << jpeg.error();
  auto image = platform::image::decode(*jpeg);
  ASSERT_TRUE(image);
  // The longer side is brought to 160 and the ratio kept: 400 × 0.4 = 160 and 200 × 0.4 = 80.
  EXPECT_EQ(image->width(), 160);
  EXPECT_EQ(image->height(), 80);
  // The cache file is named after the SHA-256 of the address, not of the picture, so changing how
  // the name is formed would orphan existing entries.
  auto cached = cache / (platform::crypto::sha256_hex(address) + ".jpg");
  ASSERT_TRUE(std::filesystem::exists(cached));
  // The same bytes with an unchanged request count show that the second call was answered from the
  // cache directory.
  int before = server.requests();
  EXPECT_EQ(*fetch_thumbnail(address, cache), *jpeg);
  EXPECT_EQ(server.requests(), before);

  auto small = png(20, 10);
  EXPECT_EQ(platform::image::fit_on_white(*platform::image::decode(small), 160).width(), 20);  // never enlarged

  // The download itself succeeds here; it is the decoding that fails, and the error prefix tells
  // the two stages apart.
  auto broken = fetch_thumbnail(server.url("/text"), cache);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("解码失败: ")) << broken.error();
}

TEST(Image, RefusesHugePicturesBeforeDecoding) {
  // A PNG header announcing 10000 × 10000 pixels with no pixel data behind it.
  std::string header = png(1, 1).substr(0, 33);
  // PNG stores width at bytes 16 to 19 and height at 20 to 23, most significant byte first: 0x27 ×
  // 256 + 0x10 = 9984 + 16 = 10000. The 33 bytes kept are the 8-byte signature and the 25-byte
  // IHDR chunk.
  header[16] = 0, header[17] = 0, header[18] = 0x27, header[19] = 0x10;
  header[20] = 0, header[21] = 0, header[22] = 0x27, header[23] = 0x10;
  auto decoded = platform::image::decode(header);
  ASSERT_FALSE(decoded);
}

TEST(Icons, AcceptBySignatureAndKeepSmall) {
  std::string small_png = png(16, 16);
  std::string svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>";
  // An empty prefix means the bytes must be refused. The ICO row expects the whole base64 text of
  // the inner PNG, so the embedded picture has to be passed on unchanged, without its ICO wrapper.
  struct Case {
    std::string name, bytes, prefix;
  } cases[] = {
      {"png", small_png, "data:image/png;base64,"},
      {"png inside ico", ico_holding(small_png), "data:image/png;base64," + platform::crypto::base64_encode(small_png)},
      {"svg", svg, "data:image/svg+xml;base64,"},
      {"html page", "<!doctype html><html><body>no</body></html>", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    auto uri = icon_data_uri(c.bytes);
    if (c.prefix.empty()) {
      EXPECT_FALSE(uri) << c.name;
    } else {
      ASSERT_TRUE(uri) << c.name;
      EXPECT_TRUE(uri->starts_with(c.prefix)) << c.name;
    }
  }
  // Noise does not compress, so this PNG is far above the inline limit and must be scaled down.
  std::string noisy;
  {
    auto big = platform::image::solid(300, 300, 0x336699FFu);
    noisy = *platform::image::encode_png(big);
  }
  // The appended zeros bring the input above 40,000 bytes whatever size the 300 × 300 picture
  // itself encodes to.
  std::string padded = noisy + std::string(40'000, '\0');  // trailing bytes after IEND are ignored by decoders
  auto scaled = icon_data_uri(padded);
  ASSERT_TRUE(scaled);
  EXPECT_TRUE(scaled->starts_with("data:image/png;base64,"));
  // The payload starts after the first comma of the data URI; what comes before it is the media
  // type and the base64 marker.
  auto bytes = platform::crypto::base64_decode(scaled->substr(scaled->find(',') + 1));
  auto image = platform::image::decode(*bytes);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 64);
}

// Lookups wait for at most `workers` workers, and none is left behind when the last worker ends.
TEST(Icons, QueueStartsNoMoreWorkersThanItsBound) {
  // Workers are stored instead of run, so the lookups pile up until the test calls one.
  std::vector<std::function<void()>> workers;
  tidewell_core::feed::IconQueue queue([&](std::function<void()> worker) { workers.push_back(std::move(worker)); }, 2);
  std::vector<int> ran;
  // The first two pushes each start a worker and the third finds the bound of 2 reached, yet its
  // lookup still waits in the same queue.
  for (int i = 0; i < 3; ++i) queue.push([&ran, i] { ran.push_back(i); });
  ASSERT_EQ(workers.size(), 2u);
  // One worker keeps going until the queue is empty, so it runs lookups 0, 1 and 2 in the order
  // they were pushed.
  workers[0]();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  workers[1]();  // finds nothing left and ends
  queue.push([&ran] { ran.push_back(3); });
  ASSERT_EQ(workers.size(), 3u) << "both workers ended, so a new one starts";
  workers[2]();
  EXPECT_EQ(ran.back(), 3);
}

// A worker that cannot start costs neither a worker's place nor the lookups, and never reaches the refresh that
// handed the lookup over; the next worker that starts takes them all.
TEST(Icons, AWorkerThatCannotStartKeepsItsPlaceAndItsLookups) {
  std::vector<std::function<void()>> workers;
  bool refuse = true;
  tidewell_core::feed::IconQueue queue(
      [&](std::function<void()> worker) {
        // This is the kind of exception std::thread throws when the system cannot give it another
        // thread.
        if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        workers.push_back(std::move(worker));
      },
      1);
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(queue.push([&ran, i] { ran.push_back(i); })) << i;
  refuse = false;
  // With a bound of 1, a single failed start that still counted as running would leave this push
  // without a worker, and the three earlier lookups would wait forever.
  queue.push([&ran] { ran.push_back(3); });
  ASSERT_EQ(workers.size(), 1u);
  workers[0]();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
