/*
 * Parses XML with pugixml and answers questions about its elements, with namespaces and xml:base
 * worked out beforehand. Document::parse loads the tree and then has read_namespaces fill a
 * Namespaces table in one walk. Nodes, handed out by root() and from there by parent() and
 * children(), carry a pointer into the tree and one to that table. The table's views point into
 * the tree, and the Document owns both, so Nodes and the views they return must not outlive it.
 */
#include "platform/xml/document.hpp"

#include <algorithm>
#include <pugixml.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text/ascii.hpp"
#include "platform/text/escape.hpp"

namespace platform::xml {

using NodeStruct = const pugi::xml_node_struct*;

// What elements inherit from their ancestors, namespace declarations and xml:base, read once after parsing:
// walking up the ancestors and through each one's attributes at every look-up costs the attributes above an
// element, and a feed whose root holds thousands of attributes over thousands of items would cost their product.
struct Namespaces {
  // The prefixes that an element declares ("" for the default namespace), each to its first declaration.
  std::unordered_map<NodeStruct, std::unordered_map<std::string_view, std::string_view>> declared;
  // The nearest element at or above each element that declares any prefix, or nullptr.
  std::unordered_map<NodeStruct, NodeStruct> nearest;
  // The namespace of each element's own prefix.
  std::unordered_map<NodeStruct, std::string_view> own;
  // The first xml:base of each element that has one, and the nearest such element at or above each element.
  std::unordered_map<NodeStruct, std::string_view> base;
  std::unordered_map<NodeStruct, NodeStruct> nearest_base;
};

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

pugi::xml_node wrap(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

// Splits at the first colon, as local_of does: "a:b:c" has the prefix "a" and the local name
// "b:c".
std::string_view prefix_of(std::string_view qualified) {
  size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

std::string_view local_of(std::string_view qualified) {
  size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Appends text and CDATA in document order, going into child elements by recursion. What lies
// deeper than kMaxDepth is left out without an error, which bounds the use of the stack.
void collect_text(pugi::xml_node node, std::string& out, int depth) {
  if (depth > kMaxDepth) return;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += child.value();
    } else if (child.type() == pugi::node_element) {
      collect_text(child, out, depth + 1);
    }
  }
}

void serialise_children(pugi::xml_node node, std::string& out, int depth) {
  // Past the limit the children are dropped, but the caller still writes the closing tag, so the
  // output stays balanced.
  if (depth > kMaxDepth) return;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    switch (child.type()) {
      case pugi::node_pcdata:
      // CDATA comes out as escaped text, not as a CDATA section.
      case pugi::node_cdata:
        platform::text::escape_markup(out, child.value());
        break;
      case pugi::node_element: {
        out += '<';
        out += child.name();
        for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute()) {
          out += ' ';
          out += a.name();
          out += "=\"";
          platform::text::escape_markup(out, a.value(), {.attribute = true});
          out += '"';
        }
        // An element without children is written in the self-closing form, whichever form the
        // source used.
        if (!child.first_child()) {
          out += "/>";
          break;
        }
        out += '>';
        serialise_children(child, out, depth + 1);
        out += "</";
        out += child.name();
        out += '>';
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

std::string_view Node::name() const { return wrap(node_).name(); }

std::string_view Node::local_name() const { return local_of(name()); }

std::string Node::lookup_namespace(std::string_view prefix) const {
  // This prefix is bound without a declaration, so it is answered before the tables are consulted.
  if (prefix == "xml") return std::string(kXmlNamespace);
  if (node_ == nullptr || namespaces_ == nullptr) return {};
  auto nearest = [&](NodeStruct n) {
    auto found = namespaces_->nearest.find(n);
    return found == namespaces_->nearest.end() ? nullptr : found->second;
  };
  // Hops from one declaring element to the next and passes over ancestors that declare nothing.
  // Going upwards makes the innermost declaration win. The at() below finds its key, because
  // `nearest` points just to elements that have an entry in `declared`.
  for (NodeStruct at = nearest(node_); at != nullptr;) {
    const auto& declared = namespaces_->declared.at(at);
    if (auto found = declared.find(prefix); found != declared.end()) return std::string(found->second);
    pugi::xml_node up = wrap(const_cast<pugi::xml_node_struct*>(at)).parent();
    // Above the root element is the document node, which is not an element and ends the search.
    at = up && up.type() == pugi::node_element ? nearest(up.internal_object()) : nullptr;
  }
  return {};
}

std::vector<std::string_view> Node::bases() const {
  std::vector<std::string_view> out;
  if (node_ == nullptr || namespaces_ == nullptr) return out;
  auto nearest = [&](NodeStruct n) {
    auto found = namespaces_->nearest_base.find(n);
    return found == namespaces_->nearest_base.end() ? nullptr : found->second;
  };
  for (NodeStruct at = nearest(node_); at != nullptr;) {
    out.push_back(namespaces_->base.at(at));
    pugi::xml_node up = wrap(const_cast<pugi::xml_node_struct*>(at)).parent();
    at = up && up.type() == pugi::node_element ? nearest(up.internal_object()) : nullptr;
  }
  // Collected from the element outwards, then turned round so that the outermost comes first: with
  // "/a/" on the root and "b/" on its child, the child gives "/a/", "b/". Each entry can then be
  // resolved against the ones before it.
  std::reverse(out.begin(), out.end());
  return out;
}

// Returns what read_namespaces stored, without a search. An undeclared prefix has no entry and
// gives an empty string, just as an element in no namespace does.
std::string Node::namespace_uri() const {
  if (node_ == nullptr || namespaces_ == nullptr) return {};
  auto found = namespaces_->own.find(node_);
  return found == namespaces_->own.end() ? std::string() : std::string(found->second);
}

std::optional<std::string_view> Node::attribute(std::string_view name) const {
  // Names are compared as written, prefix included. For a null node pugixml yields no attributes,
  // so the result is nullopt.
  for (pugi::xml_attribute a = wrap(node_).first_attribute(); a; a = a.next_attribute())
    if (name == a.name()) return std::string_view(a.value());
  return std::nullopt;
}

std::optional<std::string_view> Node::attribute_ignore_case(std::string_view name) const {
  for (pugi::xml_attribute a = wrap(node_).first_attribute(); a; a = a.next_attribute())
    if (text::ascii_iequals(name, a.name())) return std::string_view(a.value());
  return std::nullopt;
}

std::optional<std::string_view> Node::attribute_ns(std::string_view ns, std::string_view local) const {
  for (pugi::xml_attribute a = wrap(node_).first_attribute(); a; a = a.next_attribute()) {
    std::string_view qualified = a.name();
    std::string_view prefix = prefix_of(qualified);
    // An attribute without a prefix is in no namespace, whatever the default namespace is.
    if (prefix.empty() || prefix == "xmlns" || local_of(qualified) != local) continue;
    // The URI decides, not the prefix, so it does not matter which prefix the document binds to
    // `ns`.
    if (lookup_namespace(prefix) == ns) return std::string_view(a.value());
  }
  return std::nullopt;
}

std::vector<Attribute> Node::attributes() const {
  std::vector<Attribute> out;
  for (pugi::xml_attribute a = wrap(node_).first_attribute(); a; a = a.next_attribute())
    out.push_back({a.name(), a.value()});
  return out;
}

Node Node::parent() const {
  pugi::xml_node p = wrap(node_).parent();
  // The root's parent is the document node, so the root gives an empty Node, as a null node does.
  return p && p.type() == pugi::node_element ? Node(p.internal_object(), namespaces_) : Node();
}

std::vector<Node> Node::children() const {
  std::vector<Node> out;
  for (pugi::xml_node c = wrap(node_).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) out.push_back(Node(c.internal_object(), namespaces_));
  return out;
}

bool Node::has_element_children() const {
  for (pugi::xml_node c = wrap(node_).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return true;
  return false;
}

std::string Node::text() const {
  std::string out;
  collect_text(wrap(node_), out, 0);
  return out;
}

std::string Node::inner_xml() const {
  std::string out;
  serialise_children(wrap(node_), out, 0);
  return out;
}

namespace {

// Reads every element's declarations and xml:base in one walk of the tree, without recursing, keeping for each
// prefix the declarations in scope.
void read_namespaces(const pugi::xml_document& doc, Namespaces& out) {
  // For each prefix, a stack of the URIs declared by the elements now open, innermost last.
  std::unordered_map<std::string_view, std::vector<std::string_view>> in_scope;
  std::vector<NodeStruct> declaring;
  std::vector<NodeStruct> basing;
  // Undoes what entering `n` pushed. It has to run once for each element, after its subtree, or
  // its declarations would stay in scope for its later siblings.
  auto leave = [&](pugi::xml_node n) {
    if (out.base.contains(n.internal_object())) basing.pop_back();
    auto found = out.declared.find(n.internal_object());
    if (found == out.declared.end()) return;
    for (const auto& [prefix, uri] : found->second) in_scope[prefix].pop_back();
    declaring.pop_back();
  };
  pugi::xml_node n = doc.first_child();
  while (n) {
    if (n.type() == pugi::node_element) {
      std::unordered_map<std::string_view, std::string_view> declared;
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        std::string_view name = a.name();
        // Pushed just for the first xml:base of an element, since `leave` pops once per element.
        if (name == "xml:base" && out.base.try_emplace(n.internal_object(), a.value()).second)
          basing.push_back(n.internal_object());
        // A length of 6 is a bare "xmlns:" with no prefix after it.
        if (name != "xmlns" && (!name.starts_with("xmlns:") || name.size() == 6)) continue;
        std::string_view prefix = name == "xmlns" ? std::string_view() : name.substr(6);
        // A repeated declaration is not pushed: `leave` pops one URI for each entry in `declared`,
        // so a second push would remain on the stack.
        if (declared.try_emplace(prefix, a.value()).second) in_scope[prefix].push_back(a.value());
      }
      if (!declared.empty()) {
        out.declared.emplace(n.internal_object(), std::move(declared));
        declaring.push_back(n.internal_object());
      }
      out.nearest.emplace(n.internal_object(), declaring.empty() ? nullptr : declaring.back());
      out.nearest_base.emplace(n.internal_object(), basing.empty() ? nullptr : basing.back());
      // Looked up after the attributes have been read, because a declaration also applies to the
      // element that carries it.
      std::string_view prefix = prefix_of(n.name());
      if (prefix == "xml") {
        out.own.emplace(n.internal_object(), kXmlNamespace);
      } else if (auto found = in_scope.find(prefix); found != in_scope.end() && !found->second.empty()) {
        out.own.emplace(n.internal_object(), found->second.back());
      }
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
    }
    // Climbs from a last sibling until a node has another one to visit, leaving each finished
    // element on the way. The document node has neither sibling nor parent, so `n` becomes null
    // there and the walk ends.
    while (n && !n.next_sibling()) {
      if (n.type() == pugi::node_element) leave(n);
      n = n.parent();
    }
    if (n) {
      if (n.type() == pugi::node_element) leave(n);
      n = n.next_sibling();
    }
  }
}

}  // namespace

// Tree and table are separate heap objects, so moving a Document does not change their addresses
// and Nodes handed out earlier keep working.
Document::Document() : doc_(std::make_unique<pugi::xml_document>()), namespaces_(std::make_unique<Namespaces>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
// Defined after Namespaces, since a unique_ptr needs the complete type to delete it.
Document::~Document() = default;

Document Document::parse(std::string_view utf8) {
  Document d;
  // parse_ws_pcdata keeps text that is only whitespace. Without it the space between two inline
  // elements would vanish, and text() would join "a" and "b" to "ab".
  unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
  pugi::xml_parse_result r = d.doc_->load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8);
  // An error does not discard the document: pugixml keeps the nodes read up to that point, and
  // they stay reachable through root().
  if (!r) d.error_ = std::string(r.description()) + " at offset " + std::to_string(r.offset);
  d.stopped_in_start_tag_ = r.status == pugi::status_bad_start_element || r.status == pugi::status_bad_attribute;
  // Has to follow load_buffer, because the table refers to the loaded nodes and their strings.
  read_namespaces(*d.doc_, *d.namespaces_);
  return d;
}

// Skips top-level nodes that are not elements, and gives an empty Node when there is no element,
// as after a parse that failed early.
Node Document::root() const {
  for (pugi::xml_node c = doc_->first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return Node(c.internal_object(), namespaces_.get());
  return Node();
}

}  // namespace platform::xml
