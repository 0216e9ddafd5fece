#include "platform/html/prepass.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/html/document.hpp"

namespace {

using platform::html::bound_parse_cost;
using platform::html::Document;
using platform::html::kMaxAttributes;

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Elements that each hold one digit, so that the text shows whether every word came through in its place.
std::string numbered(std::string_view open, int times, std::string& text) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    char digit = static_cast<char>('0' + i % 10);
    out += open;
    out += digit;
    text += digit;
  }
  return out;
}

// Shapes whose parse once cost the square of their length: at this size, minutes. Each now parses at once,
// with every word in order.
TEST(HtmlParseCost, HostileShapesParseWhole) {
  constexpr int kMany = 200000;
  struct Case {
    const char* what;
    std::string open;  // one numbered element
    std::string tail;  // after all of them
  } cases[] = {
      {"end tags of an element never opened", "<div>", repeated("</span>", kMany)},
      {"paragraph ends with no paragraph open", "<div>", repeated("</p>", kMany)},
      {"line break written as an end tag", "<div>", repeated("</br>", kMany)},
      {"end tags beyond the elements opened", "<b><i>", repeated("</b>", kMany)},
      {"mixed stray end tags", "<div><i>", repeated("</em></P ></a></sPaN x=\"1\">", kMany / 4)},
      {"nesting closed in order", "<div>", repeated("</div>", kMany)},
  };
  for (const auto& c : cases) {
    std::string text;
    std::string page = numbered(c.open, kMany, text) + c.tail + "end";
    for (bool fragment : {true, false}) {
      Document doc = fragment ? Document::parse_fragment(page) : Document::parse_page(page);
      EXPECT_EQ(doc.text_content(Document::root()), text + "end") << c.what;
    }
  }
}

TEST(HtmlParseCost, TagWithCountlessAttributesKeepsTheFirst) {
  constexpr int kMany = 200000;
  std::string page = "<p";
  for (int i = 0; i < kMany; ++i) page += " a" + std::to_string(i) + "='v" + std::to_string(i) + "'";
  page += ">kept<b>whole</b></p>";
  for (bool fragment : {true, false}) {
    Document doc = fragment ? Document::parse_fragment(page) : Document::parse_page(page);
    EXPECT_EQ(doc.text_content(Document::root()), "keptwhole");
    auto paragraphs = doc.elements("p");
    ASSERT_EQ(paragraphs.size(), 1u);
    const auto& attributes = doc[paragraphs[0]].attributes;
    ASSERT_EQ(attributes.size(), kMaxAttributes);
    for (size_t i = 0; i < attributes.size(); ++i) {
      EXPECT_EQ(attributes[i].name, "a" + std::to_string(i));
      EXPECT_EQ(attributes[i].value, "v" + std::to_string(i));
    }
  }
}

// Markup the parser could read in full passes byte for byte, stray-looking end tags included wherever the
// parser may still give them a meaning.
TEST(HtmlParseCost, OrdinaryMarkupPassesUnchanged) {
  const std::string enough_attributes = "<img" + repeated(" alt=x", static_cast<int>(kMaxAttributes)) + ">";
  const char* cases[] = {
      "<html><head><title>T</title></head><body><p>a <b>b</b></p><ul><li>c</li></ul></body></html>",
      "<div class=\"a>b\" title='</span>' data-x=y>text</div>",
      "<div><!-- <span> --></span></div>",            // a span opened only in a comment may still count
      "<script>x = '<span>'</script></span>",         // script text, and what it may hide
      "<style>p::after { content: '</i>' }</style>",  //
      "<!DOCTYPE html></b>text",                      // read as text behind a doctype
      "lead text</p>more",                            // closes the paragraph opened for the lead text
      "<html><body></body>after</p>",                 // likewise past the body's end
      "<span><div>a</span>b</div>c</span>",           // the first end is ignored, the second closes
      "<table><tr><td><b>x</td></tr></table></b>",    //
      "a < b </ c <3 </3>",                           // no tag at all
      "<</span>b>",                                   // dropping would make "<b>" of text
      "</i></b><p>before any element opens</p>",      //
      "<p>unterminated <a href=\"x",                  //
  };
  for (const char* markup : cases) EXPECT_EQ(bound_parse_cost(markup), markup) << markup;
  EXPECT_EQ(bound_parse_cost(enough_attributes), enough_attributes);
}

TEST(HtmlParseCost, DropsWhatTheParserWouldIgnore) {
  struct Case {
    const char* markup;
    const char* bounded;
  } cases[] = {
      {"<div>a</span>b</div>", "<div>ab</div>"},
      {"<body><div>a</p></br></P >b", "<body><div>ab"},
      {"<b>a</b></b>c</B x=\"1\">", "<b>a</b>c"},
      {"<!-- </span> <div> --!></span>", "<!-- </span> <div> --!>"},  // the comment ends at "--!>"
      {"<i>a<!-- x --></em>b</i>", "<i>a<!-- x -->b</i>"},
  };
  for (const auto& c : cases) EXPECT_EQ(bound_parse_cost(c.markup), c.bounded) << c.markup;
}

}  // namespace
