#pragma once
// A small read-mostly DOM built from libxml2's HTML parser. Nodes live in one vector and link by index, so
// that building, walking and freeing a tree of any depth never recurses.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {

struct Attribute {
  std::string name;   // lower case
  std::string value;  // UTF-8, character references decoded
};

enum class NodeKind : uint8_t { Root, Element, Text, Comment };

using NodeId = int32_t;
inline constexpr NodeId kNone = -1;

// How deep elements nest in a parsed document. The parser itself allows pages far deeper; below this depth
// every further element is placed beside the others at the deepest level.
inline constexpr int kMaxDepth = 512;

struct Node {
  NodeKind kind = NodeKind::Root;
  std::string name;  // element name in lower case
  std::string text;  // content of a text or comment node
  std::vector<Attribute> attributes;
  NodeId parent = kNone;
  NodeId first_child = kNone;
  NodeId last_child = kNone;
  NodeId next = kNone;
  NodeId previous = kNone;
};

class Document {
 public:
  // Parses a body fragment; the root's children are the fragment's nodes.
  static Document parse_fragment(std::string_view utf8);
  // Parses a whole page; the root's children are the page's top-level nodes (normally one `html` element).
  static Document parse_page(std::string_view utf8);

  static constexpr NodeId root() { return 0; }
  const Node& operator[](NodeId id) const { return nodes_[static_cast<size_t>(id)]; }
  Node& operator[](NodeId id) { return nodes_[static_cast<size_t>(id)]; }
  size_t size() const { return nodes_.size(); }

  bool is_element(NodeId id, std::string_view name) const;
  // The attribute's value, or nullptr when the element has none.
  const std::string* attribute(NodeId id, std::string_view name) const;
  // All text below `id`, in document order.
  std::string text_content(NodeId id) const;
  // The node after `id` in document order, not descending into `id`'s children when `skip_children`,
  // and never leaving the subtree of `scope`. kNone at the end.
  NodeId following(NodeId id, NodeId scope, bool skip_children = false) const;
  // Elements named `name` below `scope`, in document order.
  std::vector<NodeId> elements(std::string_view name, NodeId scope = root()) const;

  // Tree edits for callers that restructure a parsed page.
  void detach(NodeId id);
  void append_child(NodeId parent, NodeId child);
  NodeId add_node(Node node);

 private:
  std::vector<Node> nodes_;
};

// Visits the nodes below `scope` in document order without recursing. `enter(id)` answers whether to go into
// the node; every node entered is then passed to `leave(id)` once its children are done.
template <class Enter, class Leave>
void walk(const Document& doc, NodeId scope, Enter&& enter, Leave&& leave) {
  NodeId id = doc[scope].first_child;
  while (id != kNone) {
    bool descend = enter(id);
    if (descend && doc[id].first_child != kNone) {
      id = doc[id].first_child;
      continue;
    }
    if (descend) leave(id);
    while (doc[id].next == kNone) {
      id = doc[id].parent;
      if (id == scope || id == kNone) return;
      leave(id);
    }
    id = doc[id].next;
  }
}

// Elements that have no content and no end tag.
bool is_void_element(std::string_view name);

// The markup of `id` and everything below it, every attribute written double-quoted.
std::string outer_html(const Document& doc, NodeId id);

// Escapes text for element content: & < > and no-break space.
void append_escaped_text(std::string& out, std::string_view text);
// Escapes text for a double-quoted attribute value: & < > " and no-break space.
void append_escaped_attribute(std::string& out, std::string_view value);
// Replaces malformed UTF-8 and NUL with U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace platform::html
