#include "platform/xml/document.hpp"

#include <pugixml.hpp>
#include <string>

#include "platform/text/ascii.hpp"
#include "platform/text/escape.hpp"

namespace platform::xml {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

pugi::xml_node wrap(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

std::string_view prefix_of(std::string_view qualified) {
  size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

std::string_view local_of(std::string_view qualified) {
  size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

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
  if (depth > kMaxDepth) return;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    switch (child.type()) {
      case pugi::node_pcdata:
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
  if (prefix == "xml") return std::string(kXmlNamespace);
  std::string wanted = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
  for (pugi::xml_node n = wrap(node_); n && n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(wanted.c_str())) return a.value();
  }
  return {};
}

std::string Node::namespace_uri() const { return lookup_namespace(prefix_of(name())); }

std::optional<std::string_view> Node::attribute(std::string_view name) const {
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
  return p && p.type() == pugi::node_element ? Node(p.internal_object()) : Node();
}

std::vector<Node> Node::children() const {
  std::vector<Node> out;
  for (pugi::xml_node c = wrap(node_).first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) out.push_back(Node(c.internal_object()));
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

Document::Document() : doc_(std::make_unique<pugi::xml_document>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::parse(std::string_view utf8) {
  Document d;
  unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_ws_pcdata;
  pugi::xml_parse_result r = d.doc_->load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8);
  if (!r) d.error_ = std::string(r.description()) + " at offset " + std::to_string(r.offset);
  d.stopped_in_start_tag_ = r.status == pugi::status_bad_start_element || r.status == pugi::status_bad_attribute;
  return d;
}

Node Document::root() const {
  for (pugi::xml_node c = doc_->first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return Node(c.internal_object());
  return Node();
}

}  // namespace platform::xml
