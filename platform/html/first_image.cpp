/*
 * Parses the markup with libxml2 into a temporary tree and walks it in document order until an img
 * yields a src.
 */
#include "platform/html/first_image.hpp"

#include <libxml/HTMLparser.h>

namespace platform::html {

std::optional<std::string> first_img_src(std::string_view html) {
  int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | XML_PARSE_HUGE;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options);
  if (!doc) return std::nullopt;
  std::optional<std::string> found;
  // Iterative pre-order walk: documents may nest deeper than the stack allows.
  for (xmlNodePtr node = xmlDocGetRootElement(doc); node && !found;) {
    if (node->type == XML_ELEMENT_NODE && xmlStrcasecmp(node->name, BAD_CAST "img") == 0) {
      // A missing src gives null and the walk goes on; an empty one ends it with an empty string.
      if (xmlChar* src = xmlGetProp(node, BAD_CAST "src")) {
        found = reinterpret_cast<const char*>(src);
        xmlFree(src);
        break;
      }
    }
    if (node->children && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node && !node->next) node = node->parent;
    // From a b that is the last child of p, the climb stops at p and moves to its sibling; after
    // the last node it ends at null.
    if (node) node = node->next;
  }
  xmlFreeDoc(doc);
  return found;
}

}  // namespace platform::html
