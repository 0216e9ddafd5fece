#include "platform/html/document.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::html::Document;
using platform::html::kMaxDepth;
using platform::html::kNone;
using platform::html::NodeId;

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

int deepest(const Document& doc) {
  int most = 0;
  for (NodeId id = 0; id < static_cast<NodeId>(doc.size()); ++id) {
    int depth = 0;
    for (NodeId up = doc[id].parent; up != kNone; up = doc[up].parent) ++depth;
    most = std::max(most, depth);
  }
  return most;
}

// A page nested far deeper than any real one keeps every element and every word, in order, but no element
// lies deeper than the limit: what lies below it stands side by side at the deepest level.
TEST(HtmlDocument, NestingPastTheLimitIsFlattenedAndNothingIsLost) {
  struct Case {
    const char* what;
    int depth;
    bool flattened;
  } cases[] = {
      {"at the limit", kMaxDepth - 2, false},
      {"far past it", 100000, true},
  };
  for (const auto& c : cases) {
    std::string page =
        repeated("<div>", c.depth) + "<b>bottom</b><img src=\"a.png\">" + repeated("</div>", c.depth) + "after";
    for (bool fragment : {true, false}) {
      Document doc = fragment ? Document::parse_fragment(page) : Document::parse_page(page);
      EXPECT_EQ(doc.text_content(Document::root()), "bottomafter") << c.what;
      EXPECT_LE(deepest(doc), kMaxDepth + 3) << c.what;  // html and body above a page's own elements
      EXPECT_EQ(doc.elements("div").size(), static_cast<size_t>(c.depth)) << c.what;
      auto images = doc.elements("img");
      ASSERT_EQ(images.size(), 1u) << c.what;
      // Unflattened, the picture sits in the innermost div; flattened, beside the divs of the deepest level.
      NodeId holder = doc[images[0]].parent;
      EXPECT_EQ(doc[holder].name == "div" && doc[doc[holder].first_child].name == "b", !c.flattened) << c.what;
      if (fragment) {
        std::string markup = platform::html::outer_html(doc, Document::root());
        size_t word = markup.find("bottom"), picture = markup.find("<img src=\"a.png\">");
        EXPECT_LT(word, picture) << c.what;
        EXPECT_LT(picture, markup.find("after")) << c.what;
      }
    }
  }
}

}  // namespace
