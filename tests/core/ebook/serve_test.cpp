/*
 * Builds a small library in a temporary directory and asks serve_ebook_file for paths in it,
 * comparing status, body and headers with a table. The first path part names a book's folder and
 * the rest a file inside it. Malformed or escaping paths must give 400, well-formed paths without
 * a regular file behind them 404, and a missing data directory 500.
 */
#include "core/ebook/serve.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/files.hpp"
#include "tests/support/temp_dir.hpp"

using tidewell_core::ebook::serve_ebook_file;

namespace {

using test_support::write_file;

}  // namespace

TEST(EbookScheme, ServesBookFilesAndRefusesEscapes) {
  test_support::TempDir dir;
  write_file(dir / "ab12cd/res/a b.png", "png bytes");
  write_file(dir / "ab12cd/cover.jpg", "jpeg bytes");
  write_file(dir / "ab12cd/BOOK.PDF", "pdf bytes");
  // The percent sign here is not followed by two hex digits, so the request's %zz has to stay as
  // literal text to match this name.
  write_file(dir / "ab12cd/a%zz.png", "odd name");
  write_file(dir / "ab12cd/chapter.xhtml", "x");
  // This file really exists one level above the book folder, so a request that got out would find
  // something to serve.
  write_file(dir / "secret.txt", "outside");
  struct Case {
    const char* path;
    int status;
    const char* body;
    const char* type;
  };
  const Case cases[] = {
      {"/ab12cd/res/a%20b.png", 200, "png bytes", "image/png"},
      {"//ab12cd/cover.jpg", 200, "jpeg bytes", "image/jpeg"},
      {"/ab12cd/BOOK.PDF", 200, "pdf bytes", "application/pdf"},
      {"/ab12cd/a%zz.png", 200, "odd name", "image/png"},
      {"/ab12cd/chapter.xhtml", 200, "x", "application/octet-stream"},
      {"/ab12cd", 400, "路径格式 /{hash}/{file}", nullptr},
      {"/xyz/cover.jpg", 400, "hash 非法", nullptr},
      {"/ab12cd/", 400, "路径非法", nullptr},
      {"/ab12cd/../secret.txt", 400, "路径非法", nullptr},
      {"/ab12cd/%2e%2e/secret.txt", 400, "路径非法", nullptr},
      {"/ab12cd/..%5csecret.txt", 400, "路径非法", nullptr},
      {"/ab12cd/cover.jpg%00.png", 400, "路径非法", nullptr},
      {"/ab12cd/res", 404, "资源不存在", nullptr},
      {"/ab12cd/missing.png", 404, "资源不存在", nullptr},
  };
  for (const auto& c : cases) {
    auto response = serve_ebook_file(dir.path(), c.path);
    EXPECT_EQ(response.status, c.status) << c.path;
    EXPECT_EQ(response.body, c.body) << c.path;
    if (c.type) {
      // The whole list is compared, so the order, spelling and number of headers count.
      std::vector<std::pair<std::string, std::string>> headers = {
          {"Content-Type", c.type}, {"cache-control", "public, max-age=31536000, immutable"}};
      EXPECT_EQ(response.headers, headers) << c.path;
    } else {
      EXPECT_TRUE(response.headers.empty()) << c.path;
    }
  }
  auto none = serve_ebook_file(std::nullopt, "/ab12cd/cover.jpg");
  EXPECT_EQ(none.status, 500);
  EXPECT_EQ(none.body, "无法定位数据目录");
}
