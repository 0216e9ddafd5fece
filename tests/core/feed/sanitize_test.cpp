#include "core/feed/sanitize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tidewell_core::feed {
namespace {

struct Case {
  const char* name;
  const char* input;
  const char* base;  // nullptr: no base
  const char* expected;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Allow-list of tags and attributes.
      {"kept tags", "<p>a <b>b</b> <em>c</em></p><h2>t</h2><ul><li>x</li></ul>", nullptr,
       "<p>a <b>b</b> <em>c</em></p><h2>t</h2><ul><li>x</li></ul>"},
      {"attributes off the list go",
       "<p class=\"x\" id=\"y\" style=\"color:red\" data-x=\"1\" onclick=\"f()\" title=\"t\">a</p>", nullptr,
       "<p title=\"t\" data-qm-anchor=\"y\">a</p>"},
      {"in-page link targets keep their name",
       "<sup><a href=\"#fn1\" id=\"r1\">1</a></sup><ol><li id=\"fn1\">n</li></ol><a name=\"old\">o</a><p id=\"\">e</p>",
       "https://example.org/post",
       "<sup><a href=\"https://example.org/post#fn1\" data-qm-anchor=\"r1\">1</a></sup><ol><li "
       "data-qm-anchor=\"fn1\">n</li></ol>"
       "<a data-qm-anchor=\"old\">o</a><p>e</p>"},
      {"table spans", "<table><tr><td colspan=2 rowspan=3 width=9>a</td></tr></table>", nullptr,
       "<table><tr><td colspan=\"2\" rowspan=\"3\">a</td></tr></table>"},
      {"list start and open details", "<ol start=3 type=a><li>a</li></ol><details open><summary>s</summary>d</details>",
       nullptr, "<ol start=\"3\"><li>a</li></ol><details open=\"\"><summary>s</summary>d</details>"},
      {"language class only", "<pre class=\"x language-rust y\"><code class=\"hl lang-rust\">fn</code></pre>", nullptr,
       "<pre class=\"language-rust\"><code class=\"lang-rust\">fn</code></pre>"},
      {"unknown tags unwrap", "<article><font color=red>a</font><center>b</center></article>", nullptr, "ab"},
      {"escapes", "<p>a &amp; b &lt; c &gt; d \"q\" &nbsp; &eacute;</p>", nullptr,
       "<p>a &amp; b &lt; c &gt; d \"q\" &nbsp; \xC3\xA9</p>"},
      // Dropped with their content.
      {"scripts and friends",
       "<p>a</p><script>x()</script><style>p{}</style><!-- c --><noscript>n</noscript>"
       "<template>t</template><textarea>t</textarea><select><option>o</select><button>b</button><svg><text>s</text></"
       "svg>",
       nullptr, "<p>a</p>"},
      {"head and title", "<head><title>T</title></head><p>a</p>", nullptr, "<p>a</p>"},
      // Addresses.
      {"script schemes",
       "<a href=\"javascript:alert(1)\">a</a><a href=\" JaVa\tScRiPt:x\">b</a><a href=\"vbscript:x\">c</a>", nullptr,
       "<a>a</a><a>b</a><a>c</a>"},
      {"scheme lower-cased", "<a href=\"HTTPS://Example.org/X\">a</a>", nullptr,
       "<a href=\"https://Example.org/X\">a</a>"},
      {"mailto in links only", "<a href=\"mailto:a@b.c\">m</a><img src=\"mailto:a@b.c\">", nullptr,
       "<a href=\"mailto:a@b.c\">m</a>"},
      {"data images only in img", "<img src=\"data:image/png;base64,AA\"><a href=\"data:text/html,x\">d</a>", nullptr,
       "<img src=\"data:image/png;base64,AA\"><a>d</a>"},
      {"relative without base stays", "<a href=\"../x?a=1&amp;b=2\">r</a><img src=\"/i.png\">", nullptr,
       "<a href=\"../x?a=1&amp;b=2\">r</a><img src=\"/i.png\">"},
      {"relative with base resolves", "<a href=\"../x\">r</a><img src=\"//cdn.example/i.png\">",
       "https://example.org/a/b/c", "<a href=\"https://example.org/a/x\">r</a><img src=\"https://cdn.example/i.png\">"},
      {"base that is no address counts as none", "<a href=\"x\">r</a>", "", "<a href=\"x\">r</a>"},
      {"relative against a foreign base goes", "<a href=\"x\">r</a><img src=\"y.png\">", "ebook://book/ch1",
       "<a>r</a>"},
      {"colon before any slash is no relative address", "<a href=\"foo bar:x\">a</a>", nullptr, "<a>a</a>"},
      // Lazy images.
      {"lazy source replaces placeholder", "<img src=\"data:image/gif;base64,R0\" data-src=\"/real.jpg\" alt=\"a\">",
       "https://example.org/", "<img src=\"https://example.org/real.jpg\" alt=\"a\">"},
      {"data-original and data-lazy-src", "<img data-original=\"/o.jpg\"><img src=\"\" data-lazy-src=\"/l.jpg\">",
       nullptr, "<img src=\"/o.jpg\"><img src=\"/l.jpg\">"},
      {"lazy srcset and first candidate", "<img data-srcset=\"/a.jpg 1x, /b,c.jpg 2x\">", nullptr,
       "<img src=\"/a.jpg\" srcset=\"/a.jpg 1x, /b,c.jpg 2x\">"},
      {"image without any source goes", "<p>a<img alt=\"x\">b</p>", nullptr, "<p>ab</p>"},
      // Players.
      {"players get controls, lose autoplay",
       "<audio src=\"a.mp3\" autoplay></audio><video src=\"v.mp4\" autoplay muted></video>", nullptr,
       "<audio src=\"a.mp3\" controls=\"\"></audio><video src=\"v.mp4\" controls=\"\" muted=\"\"></video>"},
      {"animation video keeps autoplay",
       "<video src=\"v.mp4\" autoplay muted loop playsinline poster=\"p.jpg\"></video>", nullptr,
       "<video src=\"v.mp4\" poster=\"p.jpg\" controls=\"\" autoplay=\"\" muted=\"\" loop=\"\" "
       "playsinline=\"\"></video>"},
      {"source is void",
       "<video><source src=\"a.webm\" type=\"video/webm\"><source src=\"a.mp4\">Fallback</video><p>after</p>", nullptr,
       "<video controls=\"\"><source src=\"a.webm\" type=\"video/webm\"><source "
       "src=\"a.mp4\">Fallback</video><p>after</p>"},
      {"embed is void", "<p>a<embed src=\"https://player.example/v.swf\">b</p><embed src=\"v.swf\"><p>after</p>",
       nullptr, "<p>ab</p><p>after</p>"},
      // YouTube and frames.
      {"embed becomes the marked anchor",
       "<iframe src=\"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0\"></iframe>", nullptr,
       "<a href=\"https://www.youtube.com/watch?v=dQw4w9WgXcQ\" data-qm-youtube=\"dQw4w9WgXcQ\">"
       "https://www.youtube.com/watch?v=dQw4w9WgXcQ</a>"},
      {"watch link alone in its paragraph", "<p> <a href=\"https://youtu.be/dQw4w9WgXcQ\">Watch</a> </p>", nullptr,
       "<p> <a href=\"https://www.youtube.com/watch?v=dQw4w9WgXcQ\" data-qm-youtube=\"dQw4w9WgXcQ\">Watch</a> </p>"},
      {"watch link inside a sentence stays plain",
       "<p>See <a href=\"https://www.youtube.com/watch?v=dQw4w9WgXcQ\">this</a>.</p>", nullptr,
       "<p>See <a href=\"https://www.youtube.com/watch?v=dQw4w9WgXcQ\">this</a>.</p>"},
      {"forged marker goes", "<a href=\"https://evil.example/\" data-qm-youtube=\"dQw4w9WgXcQ\">x</a>", nullptr,
       "<a href=\"https://evil.example/\">x</a>"},
      {"other frames become links",
       "<iframe src=\"https://maps.example/embed?q=1\"></iframe><iframe src=\"javascript:x\"></iframe>", nullptr,
       "<a href=\"https://maps.example/embed?q=1\">https://maps.example/embed?q=1</a>"},
      // Mathematics.
      {"MathML to its TeX",
       "<p><math><semantics><mi>x</mi><annotation encoding=\"application/x-tex\">x^2 &lt; 1</annotation>"
       "</semantics></math></p>",
       nullptr, "<p>\\(x^2 &lt; 1\\)</p>"},
      {"MathML without TeX gives its text", "<math><mi>a</mi><mo>+</mo><mi>b</mi></math>", nullptr, "a+b"},
  };
  return table;
}

TEST(Sanitize, FollowsTheTable) {
  for (const Case& c : cases()) {
    std::optional<std::string_view> base;
    if (c.base != nullptr) base = c.base;
    EXPECT_EQ(sanitize_html(c.input, base), c.expected) << c.name;
  }
}

TEST(Sanitize, SecondPassChangesNothing) {
  std::vector<std::string> inputs;
  for (const Case& c : cases()) inputs.emplace_back(c.input);
  // Markup that the parser nests differently once an element around it is unwrapped.
  inputs.emplace_back("<p>a<font><p>b</p></font>c</p>");
  inputs.emplace_back("<ul><li>a<span><li>b</span></ul><table><td>x<tr>y</table>");
  inputs.emplace_back("<pre>\nfirst\n  second</pre><p>x<wbr>y<br>z");
  for (const std::string& input : inputs) {
    for (const char* base : {static_cast<const char*>(nullptr), "https://example.org/a"}) {
      std::optional<std::string_view> b;
      if (base != nullptr) b = base;
      std::string once = sanitize_html(input, b);
      EXPECT_EQ(sanitize_html(once, b), once) << input;
    }
  }
}

TEST(Sanitize, MalformedInputStillGivesUtf8) {
  EXPECT_EQ(sanitize_html("<p>a\xFF\xC3</p>\0b"), "<p>a\xEF\xBF\xBD\xEF\xBF\xBD</p>");
  EXPECT_EQ(sanitize_html(""), "");
  EXPECT_EQ(sanitize_html("<<<>>>&&&"), "&lt;&lt;&lt;&gt;&gt;&gt;&amp;&amp;&amp;");
}

TEST(Sanitize, DeepNestingIsBounded) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<div><span>";
  deep += "bottom";
  std::string out = sanitize_html(deep);
  EXPECT_NE(out.find("bottom"), std::string::npos);
  EXPECT_EQ(html_to_text(deep), "bottom");
}

TEST(HtmlToText, OneLinePerBlockWithoutScripts) {
  struct TextCase {
    const char* html;
    const char* text;
  };
  const TextCase table[] = {
      {"<h1>Title</h1><p>one  two\n three</p><p>A&amp;B</p>", "Title\none two three\nA&B"},
      {"<p>a<br>b</p><script>var x;</script><style>p{}</style>", "a\nb"},
      {"<pre>l1\n  l2</pre>", "l1\n  l2"},
      {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1 2\n3"},
      {"<ul><li>x</li><li>y</li></ul>text", "x\ny\ntext"},
      {"<p>中文，<b>不要</b>空格</p>", "中文，不要空格"},
  };
  for (const TextCase& c : table) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

TEST(OneLineSummary, CutsAtCharactersOnOneLine) {
  EXPECT_EQ(one_line_summary("  a\n\nb\t c  "), "a b c");
  std::string chinese;
  for (int i = 0; i < 300; ++i) chinese += "字";
  EXPECT_EQ(one_line_summary(chinese), chinese.substr(0, 600));
  EXPECT_EQ(one_line_summary("abcdef", 3), "abc");
}

TEST(ExtractFirstImage, FirstImageWithSource) {
  using parse::extract_first_image;
  struct ImageCase {
    const char* html;
    const char* base;
    std::optional<std::string> expected;
  };
  const ImageCase table[] = {
      {"<p>no image</p>", nullptr, std::nullopt},
      {"<IMG src=\"a.png\">", nullptr, std::nullopt},  // the quick test is case-sensitive
      {"<img alt=x><img src=\" /a.png \">", "https://example.org/p/q", "https://example.org/a.png"},
      {"<img src=\"a.png\">", nullptr, "a.png"},
      {"<img src=\"data:image/png;base64,AA\"><img src=\"b.png\">", nullptr, std::nullopt},
      {"<img src=\"\">", nullptr, std::nullopt},
  };
  for (const ImageCase& c : table) {
    std::optional<std::string_view> base;
    if (c.base != nullptr) base = c.base;
    EXPECT_EQ(extract_first_image(c.html, base), c.expected) << c.html;
  }
}

}  // namespace
}  // namespace tidewell_core::feed
