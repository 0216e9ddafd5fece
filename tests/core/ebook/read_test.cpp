/*
 * Checks how read_book turns a format name, bytes, a hash and a file name into a title, chapters
 * and resources, which titles it falls back to, and which input it refuses.
 */
#include "core/ebook/read.hpp"

#include <gtest/gtest.h>

#include "platform/zip/zip.hpp"

using namespace tidewell_core::ebook;

namespace {

// An empty title leaves an empty dc:title element in the package, which is what triggers the
// fallback to the file name. The script is there for the sanitizer to remove.
std::string tiny_epub(const std::string& title) {
  platform::zip::Writer writer;
  EXPECT_TRUE(writer.add("META-INF/container.xml", "<container><rootfile full-path=\"p.opf\"/></container>"));
  EXPECT_TRUE(writer.add("p.opf", "<package><metadata><dc:title>" + title +
                                      "</dc:title></metadata><manifest>"
                                      "<item id='c' href='c.xhtml' media-type='application/xhtml+xml'/>"
                                      "<item id='i' href='i.png' media-type='image/png'/></manifest>"
                                      "<spine><itemref idref='c'/></spine></package>"));
  EXPECT_TRUE(writer.add("c.xhtml", "<body><script>x()</script><p>A picture follows.</p><img src='i.png'/></body>"));
  EXPECT_TRUE(writer.add("i.png", "\x89PNG"));
  return *writer.finish();
}

}  // namespace

TEST(ReadBook, FallsBackAndRefusesEmptyBooks) {
  // 2,621,440 bytes are 2.5 times 1,048,576, hence the "2.5 MB" below. The content is plain
  // filler: the one chapter only describes the file, and the bytes are kept whole as a resource.
  auto pdf = read_book("pdf", std::string(2'621'440, 'x'), "ab12", "dir/Report 2024.pdf");
  ASSERT_TRUE(pdf) << pdf.error().display();
  EXPECT_EQ(pdf->title, "Report 2024");
  ASSERT_EQ(pdf->chapters.size(), 1u);
  EXPECT_EQ(pdf->chapters[0].title, "Report 2024");
  EXPECT_EQ(pdf->chapters[0].html, "");
  EXPECT_EQ(pdf->chapters[0].text, "PDF 电子书 · 2.5 MB");
  ASSERT_EQ(pdf->resources.size(), 1u);
  EXPECT_EQ(pdf->resources[0].path, "book.pdf");
  EXPECT_EQ(pdf->resources[0].bytes.size(), 2'621'440u);

  auto epub = read_book("epub", tiny_epub(""), "ab12", "a.b.epub");
  ASSERT_TRUE(epub) << epub.error().display();
  // Only the last extension is cut off, so the inner dot stays.
  EXPECT_EQ(epub->title, "a.b");
  // The sanitizer keeps the picture, at the book's resource address, and drops the script.
  EXPECT_EQ(epub->chapters[0].html, "<p>A picture follows.</p><img src=\"http://ebook.localhost/ab12/res/i.png\">");

  struct Case {
    const char* format;
    std::string bytes;
    const char* display;
  };
  const Case cases[] = {
      {"txt", " \n \n", "电子书导入失败: 没有解析出任何章节内容"},
      {"mobi", "short", "电子书导入失败: MOBI 文件结构不完整或已损坏"},
      {"doc", "x", "电子书导入失败: 不支持的电子书格式: x.doc"},
  };
  for (const auto& c : cases) {
    // The file name is built from the format because the refusal of an unknown one quotes it, as
    // in "x.doc".
    auto book = read_book(c.format, c.bytes, "ab12", std::string("x.") + c.format);
    ASSERT_FALSE(book) << c.format;
    EXPECT_EQ(book.error().display(), c.display);
  }
}
