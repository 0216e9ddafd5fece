/*
 * Turns HTML text into a Document, an array of nodes joined by ids, and offers ways to walk it,
 * edit it and write it back as markup. Text passes through valid_utf8 and bound_parse_cost,
 * libxml2 builds its tree, Builder copies that into an array, and hoist_children_of_void_elements
 * then rearranges the copy. Ids are positions, so nodes are relinked but stay in their slots.
 * Links are kept from both sides: parent, previous and next in a node must agree with its siblings
 * and with first_child and last_child in its parent.
 */
#include "platform/html/document.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "platform/html/prepass.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/escape.hpp"

namespace platform::html {
namespace {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// libxml2 keeps a value as a list of child nodes; an attribute without a value has none and gives
// an empty string.
std::string attribute_value(const xmlAttr* attr) {
  std::string value;
  for (const xmlNode* child = attr->children; child != nullptr; child = child->next) {
    if (child->content != nullptr) value += reinterpret_cast<const char*>(child->content);
  }
  return value;
}

// HTML 4 knows these as containers; the web treats them as void, so their children move out behind them.
bool parser_misreads_as_container(std::string_view name) {
  return name == "source" || name == "track" || name == "wbr" || name == "embed";
}

class Builder {
 public:
  explicit Builder(std::vector<Node>& nodes) : nodes_(nodes) {}

  // Copies the children of `from` below `into`, walking by the tree's own links. Below kMaxDepth elements
  // nest no further: what lies deeper becomes the children of the element at that depth, in document order,
  // as browsers build such a page.
  void copy_children(const xmlNode* from, NodeId into) {
    const xmlNode* node = from->children;
    NodeId parent = into;
    int level = 0;  // how far below `from` the node is
    while (node != nullptr) {
      NodeId made = copy(node, parent);
      if (made != kNone && node->type == XML_ELEMENT_NODE && node->children != nullptr) {
        node = node->children;
        // With kMaxDepth at 2 and a chain of a, b, c, d, the step down to d makes level 3 and
        // leaves parent at b, so d becomes a sibling of c.
        if (++level <= kMaxDepth) parent = made;
        continue;
      }
      while (node != nullptr && node->next == nullptr) {
        node = node->parent;
        if (node == from || node == nullptr) return;
        // Mirrors the step down: parent climbs only for levels at which it had descended. In that
        // chain, leaving d keeps b, and leaving c brings back a.
        if (--level < kMaxDepth) parent = nodes_[static_cast<size_t>(parent)].parent;
      }
      if (node != nullptr) node = node->next;
    }
  }

 private:
  NodeId copy(const xmlNode* source, NodeId parent) {
    Node node;
    switch (source->type) {
      case XML_ELEMENT_NODE:
        node.kind = NodeKind::Element;
        node.name = text::ascii_lower(source->name != nullptr ? reinterpret_cast<const char*>(source->name) : "");
        for (const xmlAttr* attr = source->properties; attr != nullptr; attr = attr->next) {
          std::string name = text::ascii_lower(reinterpret_cast<const char*>(attr->name));
          node.attributes.push_back({std::move(name), attribute_value(attr)});
        }
        break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        node.kind = NodeKind::Text;
        if (source->content != nullptr) node.text = reinterpret_cast<const char*>(source->content);
        break;
      case XML_COMMENT_NODE:
        node.kind = NodeKind::Comment;
        if (source->content != nullptr) node.text = reinterpret_cast<const char*>(source->content);
        break;
      default:
        // Document types, processing instructions and the like get no node, and copy_children then
        // does not enter them.
        return kNone;
    }
    // Adjacent text nodes merge, as a browser's tree would have them.
    if (node.kind == NodeKind::Text) {
      NodeId last = nodes_[static_cast<size_t>(parent)].last_child;
      if (last != kNone && nodes_[static_cast<size_t>(last)].kind == NodeKind::Text) {
        nodes_[static_cast<size_t>(last)].text += node.text;
        return kNone;
      }
    }
    // The id is the slot that push_back is about to fill, so neighbours can point to it already.
    // The linking through `owner` must be finished before push_back, which may move the array and
    // leave that reference dangling.
    NodeId id = static_cast<NodeId>(nodes_.size());
    node.parent = parent;
    Node& owner = nodes_[static_cast<size_t>(parent)];
    node.previous = owner.last_child;
    if (owner.last_child != kNone) {
      nodes_[static_cast<size_t>(owner.last_child)].next = id;
    } else {
      owner.first_child = id;
    }
    owner.last_child = id;
    nodes_.push_back(std::move(node));
    return id;
  }

  std::vector<Node>& nodes_;
};

std::unique_ptr<xmlDoc, DocFree> read(const std::string& markup) {
  std::string input = bound_parse_cost(markup);
  int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                HTML_PARSE_NODEFDTD | XML_PARSE_HUGE;
  return std::unique_ptr<xmlDoc, DocFree>(
      htmlReadMemory(input.data(), static_cast<int>(input.size()), nullptr, "UTF-8", options));
}

const xmlNode* child_element(const xmlNode* parent, std::string_view name) {
  for (const xmlNode* node = parent != nullptr ? parent->children : nullptr; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name)) return node;
  }
  return nullptr;
}

void hoist_children_of_void_elements(Document& doc) {
  for (NodeId id = doc.root(); id != kNone; id = doc.following(id, doc.root())) {
    Node& node = doc[id];
    if (node.kind != NodeKind::Element || !parser_misreads_as_container(node.name)) continue;
    // Taking the last child first and putting it directly behind the element keeps the order: of
    // children x and y, y moves out first, then x goes in between. The outer walk comes to the
    // moved nodes next, so such an element among them gets the same treatment.
    while (doc[id].last_child != kNone) {
      NodeId child = doc[id].last_child;
      doc.detach(child);
      // Insert right after `id`.
      Node& moved = doc[child];
      NodeId after = doc[id].next;
      moved.parent = doc[id].parent;
      moved.previous = id;
      moved.next = after;
      doc[id].next = child;
      if (after != kNone) {
        doc[after].previous = child;
      } else {
        doc[moved.parent].last_child = child;
      }
    }
  }
}

Document build(const std::string& input, bool fragment) {
  Document doc;
  // This one node is the root, which copy_children needs in place to link to; when parsing yields
  // no tree, nothing is added to it.
  std::vector<Node> nodes(1);
  auto parsed = read(input);
  if (parsed) {
    Builder builder(nodes);
    const xmlNode* top = xmlDocGetRootElement(parsed.get());
    if (fragment) {
      const xmlNode* body = child_element(top, "body");
      if (body != nullptr) builder.copy_children(body, Document::root());
    } else {
      // Starting at the document node rather than the html element keeps comments that stand
      // outside that element. The cast works because xmlDoc begins with the same link fields as
      // xmlNode.
      builder.copy_children(reinterpret_cast<const xmlNode*>(parsed.get()), Document::root());
    }
  }
  // The order must stay as built, since the links inside the nodes are positions.
  for (Node& node : nodes) doc.add_node(std::move(node));
  hoist_children_of_void_elements(doc);
  return doc;
}

}  // namespace

Document Document::parse_fragment(std::string_view utf8) {
  // With body already open, the parser puts the fragment's content there, and build copies the
  // children of body alone.
  std::string input = "<html><body>";
  input += valid_utf8(utf8);
  return build(input, true);
}

Document Document::parse_page(std::string_view utf8) { return build(valid_utf8(utf8), false); }

NodeId Document::add_node(Node node) {
  nodes_.push_back(std::move(node));
  return static_cast<NodeId>(nodes_.size() - 1);
}

bool Document::is_element(NodeId id, std::string_view name) const {
  const Node& node = (*this)[id];
  return node.kind == NodeKind::Element && node.name == name;
}

// The pointer leads into the node, so it lasts only until the attributes or the node array change.
// Names are compared exactly, and Builder stores them in lower case.
const std::string* Document::attribute(NodeId id, std::string_view name) const {
  for (const Attribute& attr : (*this)[id].attributes) {
    if (attr.name == name) return &attr.value;
  }
  return nullptr;
}

// Gives the next node in document order without leaving `scope`. If a holds b and c, and d follows
// a, then d comes after c; with scope a, the climb from c stops at a and gives kNone.
// `skip_children` passes over the subtree of `id`.
NodeId Document::following(NodeId id, NodeId scope, bool skip_children) const {
  const Node* node = &(*this)[id];
  if (!skip_children && node->first_child != kNone) return node->first_child;
  while (id != scope) {
    if (node->next != kNone) return node->next;
    id = node->parent;
    if (id == kNone) return kNone;
    node = &(*this)[id];
  }
  return kNone;
}

std::string Document::text_content(NodeId scope) const {
  std::string text;
  for (NodeId id = scope; id != kNone; id = following(id, scope)) {
    if ((*this)[id].kind == NodeKind::Text) text += (*this)[id].text;
  }
  return text;
}

std::vector<NodeId> Document::elements(std::string_view name, NodeId scope) const {
  std::vector<NodeId> found;
  for (NodeId id = scope; id != kNone; id = following(id, scope)) {
    if (id != scope && is_element(id, name)) found.push_back(id);
  }
  return found;
}

// Unlinks a node with its subtree intact; it stays in the array and its id stays valid. The
// neighbours are joined first, because that reads the links which the last line clears. A node
// without a parent is left as it is.
void Document::detach(NodeId id) {
  Node& node = (*this)[id];
  if (node.parent == kNone) return;
  Node& parent = (*this)[node.parent];
  if (node.previous != kNone) {
    (*this)[node.previous].next = node.next;
  } else {
    parent.first_child = node.next;
  }
  if (node.next != kNone) {
    (*this)[node.next].previous = node.previous;
  } else {
    parent.last_child = node.previous;
  }
  node.parent = node.previous = node.next = kNone;
}

void Document::append_child(NodeId parent, NodeId child) {
  // Must come before last_child is read: appending y again to a parent of x and y has to find x
  // last, not y itself. `parent` must lie outside the child's subtree, or the links would form a
  // ring.
  detach(child);
  Node& owner = (*this)[parent];
  Node& node = (*this)[child];
  node.parent = parent;
  node.previous = owner.last_child;
  if (owner.last_child != kNone) {
    (*this)[owner.last_child].next = child;
  } else {
    owner.first_child = child;
  }
  owner.last_child = child;
}

bool is_void_element(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                               "input", "link", "meta", "param", "source", "track", "wbr"};
  for (std::string_view v : kVoid) {
    if (v == name) return true;
  }
  return false;
}

namespace {
void append_escaped(std::string& out, std::string_view text, bool attribute) {
  platform::text::escape_markup(out, text, {.attribute = attribute, .nbsp = true});
}
}  // namespace

void append_escaped_text(std::string& out, std::string_view text) { append_escaped(out, text, false); }

std::string outer_html(const Document& doc, NodeId scope) {
  std::string out;
  // Returns whether the node is to be entered and closed. The root writes no tag but is entered,
  // comments are left out, and void elements end with their start tag.
  auto open = [&](NodeId id) {
    const Node& node = doc[id];
    if (node.kind == NodeKind::Text) {
      append_escaped(out, node.text, false);
      return false;
    }
    if (node.kind == NodeKind::Root) return true;
    if (node.kind != NodeKind::Element) return false;
    out += '<';
    out += node.name;
    for (const Attribute& attr : node.attributes) {
      out += ' ';
      out += attr.name;
      out += "=\"";
      append_escaped(out, attr.value, true);
      out += '"';
    }
    out += '>';
    return !is_void_element(node.name);
  };
  auto close = [&](NodeId id) {
    if (doc[id].kind != NodeKind::Element) return;
    out += "</";
    out += doc[id].name;
    out += '>';
  };
  if (open(scope)) {
    walk(doc, scope, open, close);
    close(scope);
  }
  return out;
}
void append_escaped_attribute(std::string& out, std::string_view value) { append_escaped(out, value, true); }

// Zero bytes and broken sequences become U+FFFD, which takes three bytes, so the result can
// outgrow the reserved size.
std::string valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  size_t i = 0;
  while (i < in.size()) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t length = 0;
    // Four lead bytes narrow the range of the second byte: E0 and F0 would otherwise admit
    // overlong forms, ED surrogates, and F4 values above U+10FFFF.
    unsigned lower = 0x80, upper = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) lower = 0xA0;
      if (c == 0xED) upper = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) lower = 0x90;
      if (c == 0xF4) upper = 0x8F;
    }
    size_t taken = 1;
    // The length is still 0 for 80 to C1 and F5 to FF, which cannot start a sequence.
    bool ok = length != 0;
    while (ok && taken < length) {
      if (i + taken >= in.size()) {
        ok = false;
        break;
      }
      auto next = static_cast<unsigned char>(in[i + taken]);
      unsigned lo = taken == 1 ? lower : 0x80, hi = taken == 1 ? upper : 0xBF;
      if (next < lo || next > hi) {
        ok = false;
        break;
      }
      ++taken;
    }
    if (ok) {
      out.append(in.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      // Only the bytes that fitted are consumed, and the one that broke the sequence is judged
      // afresh: E2 82 41 gives one U+FFFD and then the letter A.
      i += taken;
    }
  }
  return out;
}

}  // namespace platform::html
