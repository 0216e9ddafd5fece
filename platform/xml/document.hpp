#pragma once
// A read-only XML tree. Tolerant: it keeps what it read before an error, loads no DTD and expands no entity
// beyond the five predefined ones and character references. Namespaces are resolved on request.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
struct xml_node_struct;
}  // namespace pugi

namespace platform::xml {

struct Namespaces;

// Deeper elements are out of reach of text(), inner_xml() and children() callers that honour it.
inline constexpr int kMaxDepth = 256;

struct Attribute {
  std::string_view name;  // as written, with its prefix
  std::string_view value;
};

class Node {
 public:
  Node() = default;
  explicit operator bool() const { return node_ != nullptr; }
  bool operator==(const Node&) const = default;

  std::string_view name() const;
  std::string_view local_name() const;
  // The namespace of the element's prefix (or of the default namespace), empty when none is declared.
  std::string namespace_uri() const;
  // The namespace that `prefix` names in scope at this element.
  std::string lookup_namespace(std::string_view prefix) const;

  std::optional<std::string_view> attribute(std::string_view name) const;
  // The first attribute whose name equals `name` ignoring ASCII case.
  std::optional<std::string_view> attribute_ignore_case(std::string_view name) const;
  // The attribute `local` in namespace `ns`, whatever its prefix.
  std::optional<std::string_view> attribute_ns(std::string_view ns, std::string_view local) const;
  std::vector<Attribute> attributes() const;
  // The xml:base of the element and of its ancestors that have one, outermost first.
  std::vector<std::string_view> bases() const;

  Node parent() const;                 // empty at the document element
  std::vector<Node> children() const;  // elements only
  bool has_element_children() const;

  // Text and CDATA of all descendants, in order.
  std::string text() const;
  // The children as markup, UTF-8, with text escaped.
  std::string inner_xml() const;

 private:
  friend class Document;
  Node(pugi::xml_node_struct* node, const Namespaces* namespaces) : node_(node), namespaces_(namespaces) {}
  pugi::xml_node_struct* node_ = nullptr;
  const Namespaces* namespaces_ = nullptr;  // the document's, read once when it was parsed
};

class Document {
 public:
  // Parses UTF-8 text, ignoring any encoding declaration.
  static Document parse(std::string_view utf8);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The first element at the top level; empty when there is none.
  Node root() const;
  // Why parsing stopped early, with the byte offset; nullopt when the whole text was read.
  const std::optional<std::string>& error() const { return error_; }
  // Whether parsing stopped inside an element's start tag. That element, the last in document order, then holds
  // only the attributes read before the fault, the last of them perhaps cut short.
  bool stopped_in_start_tag() const { return stopped_in_start_tag_; }

 private:
  Document();
  std::unique_ptr<pugi::xml_document> doc_;
  std::unique_ptr<Namespaces> namespaces_;
  std::optional<std::string> error_;
  bool stopped_in_start_tag_ = false;
};

}  // namespace platform::xml
