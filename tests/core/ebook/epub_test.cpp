/*
 * Builds small EPUB archives in memory and checks what epub::parse makes of them: titles,
 * chapters, pictures, cover or the text of the error. Most tests start from the files of one
 * complete book, change or add a single entry, zip the result and parse it, so a different outcome
 * comes from that one change. The remaining tests write a minimal package of their own. Several
 * inputs are very large on purpose and guard the running time as well as the result.
 */
#include "core/ebook/epub.hpp"

#include <gtest/gtest.h>

#include "platform/zip/zip.hpp"

using namespace tidewell_core::ebook;

namespace {

// Hands the chapter back unchanged, so the assertions on html see the parser's own rewriting and
// nothing a sanitizer did.
const HtmlSanitizer kAsIs = [](std::string_view html) { return std::string(html); };
const std::string kBase = resource_base("abc");
const char kJpeg[] = "\xFF\xD8\xFF\xE0 jpeg bytes";

// The path is put into the attribute as given, without escaping, and is meant relative to the root
// of the archive.
std::string container(const std::string& path) {
  return "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"" + path +
         "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

std::string archive(const std::vector<std::pair<std::string, std::string>>& files) {
  platform::zip::Writer writer;
  for (const auto& [name, data] : files) EXPECT_TRUE(writer.add(name, data));
  return *writer.finish();
}

// The package is untidy on purpose. The first title is blank and must be passed over. The metadata
// names "pic" as the cover, while the manifest marks "cov" as cover-image. The spine has six
// references, of which "missing" has no manifest item, "pic" is a picture and "short" has too
// little text; c1, c2 and the repeated c1 remain, which makes three chapters.
const char kOpf[] = R"(<?xml version="1.0"?>
<opf:package xmlns:opf="http://www.idpf.org/2007/opf" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <opf:metadata>
    <dc:title>  </dc:title>
    <dc:title>
      Bread &amp; Salt
    </dc:title>
    <dc:creator>A. Writer</dc:creator>
    <opf:meta name="cover" content="pic"/>
  </opf:metadata>
  <opf:manifest>
    <opf:item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <opf:item id="c1" href="text/ch%201.xhtml" media-type="application/xhtml+xml"/>
    <opf:item id="c2" href="text/two.xhtml" media-type="application/xhtml+xml"/>
    <opf:item id="short" href="text/short.xhtml" media-type="application/xhtml+xml"/>
    <opf:item id="pic" href="images/a.png" media-type="image/png"/>
    <opf:item id="cov" href="images/cover.JPG" media-type="image/jpeg" properties="cover-image"/>
  </opf:manifest>
  <opf:spine><opf:itemref idref="c1"/><opf:itemref idref="missing"/><opf:itemref idref="pic"/>
    <opf:itemref idref="short"/><opf:itemref idref="c2"/><opf:itemref idref="c1"/></opf:spine>
</opf:package>)";

// Both links lead to the same file once the fragment is dropped, and the first label wins. The
// href is escaped, while the archive holds the file as "ch 1.xhtml", so it must be decoded to
// match.
const char kNav[] = R"(<html><body><nav><ol>
  <li><a href="text/ch%201.xhtml#start">First <b>one</b></a></li>
  <li><a href="text/ch%201.xhtml#later">Ignored second label</a></li>
</ol></nav></body></html>)";

// Mixes references that must be rewritten with ones that must stay: the two to a.png become
// resource links, the first losing its fragment, while the chapter link, the web address and the
// picture absent from the archive keep their text.
const char kChapter1[] = R"(<html><head><title>x</title></head><body class="c">
<p>Opening words here.</p><img src='../images/a.png#frag'/><img data-src="../images/a.png"/>
<a href="two.xhtml">next</a><a href="http://example.com/a.png">web</a><img src="../images/none.png"/>
</body></html>)";

// Returns a new copy on each call, so a test may edit its files freely. The container must stay
// second, because one test replaces it by index.
std::vector<std::pair<std::string, std::string>> book_files() {
  return {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", container("OEBPS/content.opf")},
      {"OEBPS/content.opf", kOpf},
      {"OEBPS/nav.xhtml", kNav},
      {"OEBPS/text/ch 1.xhtml", kChapter1},
      {"OEBPS/text/two.xhtml", "<body><h2>The <i>Second</i></h2><p>More text to read.</p></body>"},
      {"OEBPS/text/short.xhtml", "<body><p>1234567</p></body>"},
      {"OEBPS/images/a.png", "\x89PNG fake"},
      {"OEBPS/images/cover.JPG", kJpeg},
  };
}

// Rewrites the uncompressed size that both headers declare for the entry `name`.
std::string lie_about_size(std::string archive, const std::string& name, uint32_t claimed) {
  // Zip headers store numbers with the lowest byte first, so 1000, which is 0x3E8, is written as
  // E8 03 00 00.
  auto set = [&](size_t at) {
    for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>((claimed >> (8 * i)) & 0xFF);
  };
  // The name starts 30 bytes into a local header and 46 into a central one; the uncompressed size
  // is at 22 and 24. Both copies are changed so that they agree with each other and only the data
  // contradicts them.
  for (auto [signature, name_at, size_at] : {std::tuple{"PK\x03\x04", 30, 22}, std::tuple{"PK\x01\x02", 46, 24}}) {
    for (size_t at = 0; (at = archive.find(std::string(signature, 4), at)) != std::string::npos; ++at)
      if (archive.compare(at + name_at, name.size(), name) == 0) set(at + size_at);
  }
  return archive;
}

}  // namespace

TEST(EpubReader, ReadsPackageChaptersImagesAndCover) {
  auto book = epub::parse(archive(book_files()), kBase, kAsIs);
  ASSERT_TRUE(book) << book.error().display();
  EXPECT_EQ(book->title, "Bread & Salt");
  EXPECT_EQ(book->author, "A. Writer");
  ASSERT_EQ(book->chapters.size(), 3u);
  EXPECT_EQ(book->chapters[0].title, "First one");
  // The navigation document does not list two.xhtml, so the title comes from the chapter's
  // heading, with its inner tags removed.
  EXPECT_EQ(book->chapters[1].title, "The Second");
  EXPECT_EQ(book->chapters[2].title, "First one");
  const std::string& html = book->chapters[0].html;
  const std::string image = kBase + "/res/OEBPS/images/a.png";
  EXPECT_NE(html.find("<img src=\"" + image + "\"/>"), std::string::npos) << html;
  EXPECT_NE(html.find("data-src=\"" + image + "\""), std::string::npos) << html;
  EXPECT_NE(html.find("href=\"two.xhtml\""), std::string::npos);
  EXPECT_NE(html.find("href=\"http://example.com/a.png\""), std::string::npos);
  EXPECT_NE(html.find("src=\"../images/none.png\""), std::string::npos);
  // Only the content of the body is kept, which also keeps the head's title "x" out of the text
  // below.
  EXPECT_EQ(html.find("<body"), std::string::npos);
  EXPECT_EQ(book->chapters[0].text, "Opening words here. next web");

  std::vector<std::pair<std::string, std::string>> resources;
  for (const auto& r : book->resources) resources.emplace_back(r.path, r.media_type);
  std::vector<std::pair<std::string, std::string>> want = {{"res/OEBPS/images/a.png", "image/png"},
                                                           {"res/OEBPS/images/cover.JPG", "image/jpeg"}};
  // Resources follow the order of the manifest and hold pictures only. The cover is listed
  // although no chapter shows it.
  EXPECT_EQ(resources, want);
  ASSERT_TRUE(book->cover);
  // The cover-image property wins over the metadata entry, which would have given a.png.
  EXPECT_EQ(book->cover->first, kJpeg);
  EXPECT_EQ(book->cover->second, "image/jpeg");
}

TEST(EpubReader, RefusesBrokenPackagesWithTheirReason) {
  // Replaces the data of one entry and leaves the rest of the book intact. A name that matches
  // nothing would leave the book valid, and the case would then fail at ASSERT_FALSE.
  auto with = [](std::string name, std::string data) {
    auto files = book_files();
    for (auto& [n, d] : files)
      if (n == name) d = std::move(data);
    return archive(files);
  };
  auto without = [](std::string name) {
    auto files = book_files();
    std::erase_if(files, [&](const auto& f) { return f.first == name; });
    return archive(files);
  };
  struct Case {
    std::string bytes;
    const char* reason;
  };
  std::string opf = kOpf;
  // Each row breaks a later stage than the ones before it, from the zip itself to the chapters.
  // Cutting the archive to 300 bytes loses the central directory, which a zip keeps at its end. In
  // the last row the package is well formed, but one chapter has only seven characters and the
  // other reference has no item.
  const Case cases[] = {
      {"not a zip at all", "不是有效的 zip 包"},
      {"", "不是有效的 zip 包"},
      {archive(book_files()).substr(0, 300), "不是有效的 zip 包"},
      {without("META-INF/container.xml"), "缺少 META-INF/container.xml"},
      {with("META-INF/container.xml", "<container/>"), "container.xml 里没有 rootfile"},
      {with("META-INF/container.xml", container("/OEBPS/content.opf")), "OPF 读取失败"},
      {with("OEBPS/content.opf", opf.substr(0, opf.find("<opf:spine>"))), "OPF 里没有 spine 阅读顺序"},
      {with("OEBPS/content.opf",
            "<package><manifest><item id='s' href='text/short.xhtml' media-type='text/html'/>"
            "</manifest><spine><itemref idref='s'/><itemref idref='x'/></spine></package>"),
       "spine 里没有可读章节"},
  };
  for (const auto& c : cases) {
    auto book = epub::parse(c.bytes, kBase, kAsIs);
    ASSERT_FALSE(book) << c.reason;
    // display() puts the kind of error before the reason, while detail(), used in later tests,
    // starts at "EPUB".
    EXPECT_EQ(book.error().display(), std::string("电子书导入失败: EPUB 解析失败: ") + c.reason);
  }
}

TEST(EpubReader, HostileArchivesStayBounded) {
  // A package document that expands far beyond the size it declares is not read, so the book has no package.
  auto files = book_files();
  // Blanks after the closing tag do not change the meaning of the package, so the refusal below
  // can only come from the size: over 4,194,304 bytes against a declared 1000.
  for (auto& [n, d] : files)
    if (n == "OEBPS/content.opf") d += std::string(4 << 20, ' ');
  auto bomb = epub::parse(lie_about_size(archive(files), "OEBPS/content.opf", 1000), kBase, kAsIs);
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().detail(), "EPUB 解析失败: OPF 读取失败");

  // Entries named to climb out of the book's folder never become resources above it.
  files = book_files();
  files.push_back({"../../etc/evil.png", "x"});
  std::string opf = kOpf;
  // The item goes in before the closing tag of the manifest, so the parser meets it as an ordinary
  // picture with a path that climbs above the root.
  opf.insert(opf.find("</opf:manifest>"), "<opf:item id='e' href='../../../etc/evil.png' media-type='image/png'/>");
  for (auto& [n, d] : files)
    if (n == "OEBPS/content.opf") d = opf;
  auto book = epub::parse(archive(files), kBase, kAsIs);
  ASSERT_TRUE(book) << book.error().display();
  for (const auto& r : book->resources) {
    EXPECT_TRUE(safe_relpath(r.path)) << r.path;
    // rfind with position 0 looks at the start only, so this is a test for the prefix "res/".
    EXPECT_EQ(r.path.rfind("res/", 0), 0u);
  }
}

TEST(EpubPaths, JoinAndNormalise) {
  struct Case {
    const char* dir;
    const char* href;
    const char* joined;
  };
  // A leading slash starts again at the root of the archive, and empty and "." segments vanish.
  // Each ".." removes one folder; with "a" and three of them, the two left over are dropped and
  // "x" remains.
  const Case cases[] = {
      {"OEBPS/text", "../images/a.png", "OEBPS/images/a.png"},
      {"OEBPS", "/top.xhtml", "top.xhtml"},
      {"", "./a//b.xhtml", "a/b.xhtml"},
      {"a", "../../../x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(epub::join_dir(c.dir, c.href), c.joined);
}

TEST(EpubReader, ReadsAFiveMegabyteChapter) {
  // Each regular-expression pass must stay linear: a chapter this size once took minutes.
  std::string chapter = "<html><body>";
  // Each piece has 78 bytes and leaves 23 bytes of text with its separating blank, so the chapter
  // yields about 1.47 million bytes, well above the limit checked below.
  while (chapter.size() < 5'000'000)
    chapter += "<p>Words <a href=\"x.xhtml\">link</a> &amp; <img src=\"../i.png\"/> 文字。</p>\n";
  chapter += "</body></html>";
  auto book =
      epub::parse(archive({{"META-INF/container.xml", container("c.opf")},
                           {"c.opf",
                            "<package><manifest><item id='a' href='t/c.xhtml' media-type='application/xhtml+xml'/>"
                            "</manifest><spine><itemref idref='a'/></spine></package>"},
                           {"t/c.xhtml", chapter}}),
                  kBase, kAsIs);
  ASSERT_TRUE(book) << book.error().display();
  EXPECT_GT(book->chapters[0].text.size(), 1'000'000u);
  EXPECT_EQ(book->chapters[0].text.rfind("Words link & 文字。 Words", 0), 0u);
}

TEST(EpubReader, FindsTheRootfileInEitherQuote) {
  auto files = book_files();
  // Index 1 is the container entry in book_files.
  files[1].second = "<container><rootfiles><rootfile full-path='OEBPS/content.opf'/></rootfiles></container>";
  auto book = epub::parse(archive(files), kBase, kAsIs);
  ASSERT_TRUE(book) << book.error().display();
  EXPECT_FALSE(book->chapters.empty());
}

TEST(EpubReader, StoresPicturesByTheirWrittenNamesAndLinksThemEscaped) {
  // The manifest writes the picture escaped, the archive holds it by its plain name, and the chapters name it
  // both ways.
  auto book = epub::parse(
      archive({{"META-INF/container.xml", container("OEBPS/c.opf")},
               {"OEBPS/c.opf",
                "<package><manifest><item id='a' href='t/c.xhtml' media-type='application/xhtml+xml'/>"
                "<item id='p' href='images/a%20b.png' media-type='image/png'/></manifest>"
                "<spine><itemref idref='a'/></spine></package>"},
               {"OEBPS/t/c.xhtml",
                "<body><p>Words enough to keep.</p><img src='../images/a%20b.png'/><img src=\"../images/a b.png\"/>"
                "</body>"},
               {"OEBPS/images/a b.png", "\x89PNG fake"}}),
      kBase, kAsIs);
  ASSERT_TRUE(book) << book.error().display();
  ASSERT_EQ(book->resources.size(), 1u);
  // The stored path keeps the spelling of the manifest, "%20" included, even though the archive
  // entry has a real blank.
  EXPECT_EQ(book->resources[0].path, "res/OEBPS/images/a%20b.png");
  const std::string& html = book->chapters[0].html;
  // The percent sign is escaped once more, so "%20" becomes "%2520". A client that decodes the
  // link once gets "a%20b.png" back, which is the stored path.
  std::string link = "src=\"" + kBase + "/res/OEBPS/images/a%2520b.png\"";
  EXPECT_NE(html.find(link), std::string::npos) << html;
  // Searches again from one character after the first match, which proves that both spellings in
  // the chapter became the same link.
  EXPECT_NE(html.find(link, html.find(link) + 1), std::string::npos) << html;
}

TEST(EpubReader, AttributesWithoutValuesLeaveTheRestOfTheTag) {
  // The words "hidden", "linear" and "alt" stand without a value, and each attribute after them
  // must still be read. The picture item also has an unquoted href before the quoted one; the
  // quoted one counts, as the path res/a.png shows.
  auto book = epub::parse(archive({{"META-INF/container.xml", container("c.opf")},
                                   {"c.opf",
                                    "<package><metadata><meta hidden name='cover' content='p'/></metadata><manifest>"
                                    "<item linear id='a' href='c.xhtml' media-type='application/xhtml+xml'/>"
                                    "<item id='p' href=images/x.png href='a.png' media-type='image/png'/></manifest>"
                                    "<spine><itemref linear idref='a'/></spine></package>"},
                                   {"c.xhtml", "<body><p>Words enough to keep.</p><img alt src=\"a.png\"/></body>"},
                                   {"a.png", "\x89PNG fake"}}),
                          kBase, kAsIs);
  ASSERT_TRUE(book) << book.error().display();
  ASSERT_EQ(book->chapters.size(), 1u);
  ASSERT_EQ(book->resources.size(), 1u);
  EXPECT_EQ(book->resources[0].path, "res/a.png");
  // No item has the cover-image property here, so the cover is found through the metadata entry
  // that names "p".
  ASSERT_TRUE(book->cover);
  EXPECT_NE(book->chapters[0].html.find("<img alt src=\"" + kBase + "/res/a.png\"/>"), std::string::npos)
      << book->chapters[0].html;
}

TEST(EpubReader, AStopRequestEndsTheWalkThroughTheSpine) {
  std::stop_source stop;
  // The stop is requested before parsing starts, so no chapter is ever collected. The result is
  // the same error as for a spine without readable chapters, not a separate one for stopping.
  stop.request_stop();
  auto book = epub::parse(archive(book_files()), kBase, kAsIs, stop.get_token());
  ASSERT_FALSE(book);
  EXPECT_EQ(book.error().detail(), "EPUB 解析失败: spine 里没有可读章节");
}

TEST(EpubReader, UnclosedElementsTakeOnePass) {
  // Each case once took minutes: every unclosed link, nav point, body or heading was tried up to the end of
  // its document.
  auto repeat = [](std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  std::string ncx_opf = kOpf;
  // Turns the navigation item into an NCX one. The second replacement changes the first media type
  // in the text, so it relies on the nav item being first in the manifest. The lengths 16 and 21
  // must match the strings searched for.
  ncx_opf.replace(ncx_opf.find("properties=\"nav\""), 16, "");
  ncx_opf.replace(ncx_opf.find("application/xhtml+xml"), 21, "application/x-dtbncx+xml");
  struct Case {
    std::string file, text;
    bool ncx;
    // One title for each of the three chapters c1, c2 and c1 again. Without a label or a closed
    // heading, the title is the chapter's number among those kept: the last c1 is sixth in the
    // spine but gets number 3.
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"OEBPS/nav.xhtml",
       "<a href='text/two.xhtml'>Second</a>" + repeat("<a href=\"x.xhtml\">", 30'000),
       false,
       {"第 1 节", "Second", "第 3 节"}},
      {"OEBPS/nav.xhtml",
       "<navPoint><navLabel><text>Second</text></navLabel><content id='c' src='text/two.xhtml'/></navPoint>" +
           repeat("<navPoint>", 50'000) + "<text>Later</text><content id=\"z\" src=\"nowhere.xhtml\"/>",
       true,
       {"第 1 节", "Second", "第 3 节"}},
      {"OEBPS/text/two.xhtml",
       "<body><p>More text to read.</p>" + repeat("<body>", 80'000),
       false,
       {"First one", "第 2 节", "First one"}},
      {"OEBPS/text/two.xhtml",
       "<body><p>More text to read.</p>" + repeat("<h3>x", 100'000) + "</body>",
       false,
       {"First one", "第 2 节", "First one"}},
  };
  for (const auto& c : cases) {
    auto files = book_files();
    // In the NCX case two entries change: the navigation file gets the new text and the package
    // gets the altered manifest.
    for (auto& [name, data] : files) {
      if (name == c.file) data = c.text;
      if (c.ncx && name == "OEBPS/content.opf") data = ncx_opf;
    }
    auto book = epub::parse(archive(files), kBase, kAsIs);
    ASSERT_TRUE(book) << book.error().display();
    std::vector<std::string> titles;
    for (const auto& chapter : book->chapters) titles.push_back(chapter.title);
    EXPECT_EQ(titles, c.titles) << c.file;
  }
}

TEST(EpubReader, ReadsTableOfContentsLinksAsTags) {
  struct Case {
    std::string nav;
    std::string title;
  };
  // The rows cover upper case, a blank before the closing bracket, a ">" inside a quoted
  // attribute, and "abbr", which only begins like a link. In the last row the link is never
  // closed, so it gives no label and the chapter's heading is used.
  const Case cases[] = {
      {"<a href=\"text/two.xhtml\">Two</a>", "Two"},
      {"<A class=x HREF='text/two.xhtml#p'>Two <b>b</b></A >", "Two b"},
      {"<a title=\"a > b\" href=\"text/two.xhtml\">Two</a>", "Two"},
      {"<a>none</a><abbr href=\"text/two.xhtml\">no</abbr><a href=\"text/two.xhtml\">Two</a>", "Two"},
      {"<a href=\"text/two.xhtml\">Two</a><a href=\"text/two.xhtml\">Later</a>", "Two"},
      {"<a href=\"text/two.xhtml\">Two", "The Second"},
  };
  for (const auto& c : cases) {
    auto files = book_files();
    for (auto& [name, data] : files)
      if (name == "OEBPS/nav.xhtml") data = "<html><body><nav>" + c.nav + "</nav></body></html>";
    auto book = epub::parse(archive(files), kBase, kAsIs);
    ASSERT_TRUE(book) << book.error().display();
    ASSERT_EQ(book->chapters.size(), 3u);
    EXPECT_EQ(book->chapters[1].title, c.title) << c.nav;
  }
}

TEST(EpubReader, AmpersandsWithoutReferencesTakeOnePass) {
  // Once every ampersand of the title looked for a semicolon up to the end of it, which took minutes.
  auto files = book_files();
  std::string ampersands(4'000'000, '&');
  // The 16 characters replaced are the whole title. Bare ampersands must stay as they are, and
  // only the final "&amp;" is decoded, which gives 4,000,001 ampersands.
  for (auto& [name, data] : files)
    if (name == "OEBPS/content.opf") data.replace(data.find("Bread &amp; Salt"), 16, ampersands + "&amp;");
  auto book = epub::parse(archive(files), kBase, kAsIs);
  ASSERT_TRUE(book) << book.error().display();
  EXPECT_EQ(book->title, ampersands + "&");
}
