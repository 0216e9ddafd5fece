#include "core/ebook/epub.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/ebook/markup.hpp"
#include "platform/regex/regex.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/encoding.hpp"
#include "platform/url/form.hpp"
#include "platform/zip/zip.hpp"

namespace tidewell_core::ebook::epub {
namespace {

using platform::regex::Regex;

// A single entry may expand to this much and a whole book to four times that; the declared sizes of a hostile
// archive are never trusted beyond these.
constexpr uint64_t kEntryLimit = 128ull << 20;
constexpr uint64_t kBookBudget = 512ull << 20;

#define QM_RE(name, pattern)                                \
  const Regex& name() {                                     \
    static const Regex compiled = *Regex::compile(pattern); \
    return compiled;                                        \
  }
QM_RE(root_re, R"re((?i)full-path\s*=\s*(?:"([^"]+)"|'([^']+)'))re")
QM_RE(attr_re, R"re((?i)\b(?:src|href|xlink:href)\s*=\s*("([^"]*)"|'([^']*)'))re")
#undef QM_RE

Error fail(std::string_view reason) { return Error::ebook("EPUB 解析失败: " + std::string(reason)); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using platform::url::percent_decode;

class Archive {
 public:
  explicit Archive(platform::zip::Reader reader) : reader_(std::move(reader)) {}

  // The entry called exactly `name`, else the one its percent-decoded form names: hrefs are URLs, and writers
  // differ on whether "ch%201.xhtml" is stored as typed or decoded.
  const platform::zip::Entry* locate(std::string_view name) const {
    if (const auto* entry = reader_.find(name)) return entry;
    std::string decoded = percent_decode(name);
    return decoded == name ? nullptr : reader_.find(decoded);
  }

  std::optional<std::string> read(std::string_view name) {
    const auto* entry = locate(name);
    if (!entry) return std::nullopt;
    auto data = reader_.read(*entry, std::min(kEntryLimit, kBookBudget - spent_));
    if (!data) return std::nullopt;
    spent_ += data->size();
    return *std::move(data);
  }

  std::optional<std::string> read_text(std::string_view name) {
    auto data = read(name);
    if (!data) return std::nullopt;
    return platform::text::to_valid_utf8(*data);
  }

 private:
  platform::zip::Reader reader_;
  uint64_t spent_ = 0;
};

std::string parent_dir(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string local_name(std::string_view name) {
  size_t colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

std::string decode_attribute(std::string value) {
  auto replace = [&](std::string_view from, std::string_view to) {
    std::string out;
    size_t start = 0;
    for (size_t at; (at = value.find(from, start)) != std::string::npos; start = at + from.size())
      out.append(value, start, at - start).append(to);
    out.append(value, start);
    value = std::move(out);
  };
  replace("&quot;", "\"");
  replace("&apos;", "'");
  replace("&lt;", "<");
  replace("&gt;", ">");
  replace("&amp;", "&");
  return value;
}

// Character data with its references decoded: the five predefined entities and numeric references. Others
// are kept as written.
std::string decode_text_references(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    // Looked for only as far as the longest reference reaches, so a text of ampersands takes one pass.
    size_t semi = text.substr(0, i + 13).find(';', i);
    if (semi == std::string_view::npos) {
      out.push_back('&');
      continue;
    }
    std::string_view name = text.substr(i + 1, semi - i - 1);
    uint32_t cp = 0;
    bool ok = true;
    if (name == "amp")
      cp = '&';
    else if (name == "lt")
      cp = '<';
    else if (name == "gt")
      cp = '>';
    else if (name == "quot")
      cp = '"';
    else if (name == "apos")
      cp = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string_view digits = name.substr(hex ? 2 : 1);
      ok = !digits.empty();
      for (char c : digits) {
        int v = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (v < 0 || cp > 0x10FFFF) {
          ok = false;
          break;
        }
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
    } else {
      ok = false;
    }
    if (!ok) {
      out.push_back('&');
      continue;
    }
    if (cp < 0x80)
      out.push_back(static_cast<char>(cp));
    else if (cp < 0x800)
      out += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000)
      out += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    else
      out += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    i = semi;
  }
  return out;
}

struct ManifestItem {
  std::string href, media_type, properties;
};

struct OpfInfo {
  std::string title, creator;
  std::vector<std::string> spine;
  std::optional<std::string> cover_id, cover_href, nav_href, ncx_href;
  std::unordered_map<std::string, ManifestItem> manifest;
  std::vector<std::string> manifest_order;
};

bool has_token(std::string_view list, std::string_view token) {
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find_first_of(" \t\r\n\f", start);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(start, end - start) == token) return true;
    start = end + 1;
  }
  return false;
}

// One start or empty-element tag: its name and attributes (keyed by local name, later ones winning).
struct Tag {
  std::string name;
  std::map<std::string, std::string> attributes;
  bool empty = false;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::optional<Tag> parse_tag(std::string_view body) {
  Tag tag;
  size_t i = 0;
  while (i < body.size() && !is_space(body[i]) && body[i] != '/') ++i;
  tag.name = std::string(body.substr(0, i));
  if (tag.name.empty()) return std::nullopt;
  if (!body.empty() && body.back() == '/') {
    tag.empty = true;
    body.remove_suffix(1);
  }
  while (i < body.size()) {
    while (i < body.size() && is_space(body[i])) ++i;
    if (i >= body.size()) break;
    size_t name_start = i;
    while (i < body.size() && body[i] != '=' && !is_space(body[i])) ++i;
    std::string name(body.substr(name_start, i - name_start));
    while (i < body.size() && is_space(body[i])) ++i;
    // An attribute without a value, or with one outside quotes, is skipped; those after it still count.
    if (i >= body.size() || body[i] != '=') continue;
    ++i;
    while (i < body.size() && is_space(body[i])) ++i;
    if (i >= body.size()) break;
    if (body[i] != '"' && body[i] != '\'') {
      while (i < body.size() && !is_space(body[i])) ++i;
      continue;
    }
    char quote = body[i++];
    size_t close = body.find(quote, i);
    if (close == std::string_view::npos) return tag;
    tag.attributes[local_name(name)] = decode_attribute(std::string(body.substr(i, close - i)));
    i = close + 1;
  }
  return tag;
}

void collect_tag(OpfInfo& info, const Tag& tag) {
  std::string name = local_name(tag.name);
  auto get = [&](const char* key) -> const std::string* {
    auto it = tag.attributes.find(key);
    return it == tag.attributes.end() ? nullptr : &it->second;
  };
  if (name == "meta") {
    if (const auto* meta_name = get("name"); meta_name && *meta_name == "cover") {
      const auto* content = get("content");
      info.cover_id = content ? std::optional<std::string>(*content) : std::nullopt;
    }
  } else if (name == "item") {
    const auto* id = get("id");
    const auto* href = get("href");
    if (!id || !href) return;
    ManifestItem item{*href, get("media-type") ? *get("media-type") : "", get("properties") ? *get("properties") : ""};
    if (has_token(item.properties, "nav")) info.nav_href = item.href;
    if (item.media_type == "application/x-dtbncx+xml") info.ncx_href = item.href;
    if (has_token(item.properties, "cover-image")) info.cover_href = item.href;
    if (!info.manifest.count(*id)) info.manifest_order.push_back(*id);
    info.manifest[*id] = std::move(item);
  } else if (name == "itemref") {
    if (const auto* idref = get("idref")) info.spine.push_back(*idref);
  }
}

// A forgiving pull scan of the package document: it stops quietly at the first thing it cannot read.
OpfInfo scan_opf(std::string_view xml) {
  OpfInfo info;
  std::string* watched = nullptr;
  size_t i = 0;
  while (i < xml.size()) {
    size_t lt = xml.find('<', i);
    std::string_view text = xml.substr(i, (lt == std::string_view::npos ? xml.size() : lt) - i);
    if (watched && watched->empty()) {
      std::string value = text.find('\r') == std::string_view::npos ? std::string(text) : [&] {
        std::string t;
        for (size_t k = 0; k < text.size(); ++k) {
          if (text[k] == '\r') {
            t.push_back('\n');
            if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
          } else {
            t.push_back(text[k]);
          }
        }
        return t;
      }();
      value = trim(decode_text_references(value));
      if (!value.empty()) *watched = value;
    }
    if (lt == std::string_view::npos) break;
    std::string_view rest = xml.substr(lt);
    size_t end = 0;
    if (rest.substr(0, 4) == "<!--") {
      end = rest.find("-->");
      if (end == std::string_view::npos) break;
      i = lt + end + 3;
      continue;
    }
    if (rest.substr(0, 9) == "<![CDATA[") {
      end = rest.find("]]>");
      if (end == std::string_view::npos) break;
      i = lt + end + 3;
      continue;
    }
    end = rest.find('>');
    if (end == std::string_view::npos) break;
    std::string_view inner = rest.substr(1, end - 1);
    i = lt + end + 1;
    if (inner.empty()) break;
    if (inner[0] == '?' || inner[0] == '!') continue;
    if (inner[0] == '/') {
      watched = nullptr;
      continue;
    }
    auto tag = parse_tag(inner);
    if (!tag) break;
    if (!tag->empty) {
      std::string name = local_name(tag->name);
      if (name == "title")
        watched = &info.title;
      else if (name == "creator")
        watched = &info.creator;
    }
    collect_tag(info, *tag);
  }
  return info;
}

std::string media_type_by_extension(std::string_view path) {
  size_t dot = path.rfind('.');
  std::string ext = platform::text::ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "webp") return "image/webp";
  if (ext == "avif") return "image/avif";
  return "image/jpeg";
}

// A picture is stored under its path as the package writes it, below "res/", and linked with every segment
// percent-encoded, which the `ebook` scheme decodes back to that name. Two pictures that differ only in an
// escape ("e%20f.png", "e f.png") thus stay two files. A path that cannot be a file name there (too long, a
// ":", a control character), or that would land on a picture stored before it, gets a short numbered name
// below "pic/", a folder that no written path reaches.
class ResourceNames {
 public:
  std::string name_for(std::string_view path) {
    std::string written = "res/" + std::string(path);
    if (storable_as_written(written) && claim(written)) return written;
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = last.rfind('.');
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
    bool plain =
        !extension.empty() && extension.size() <= 8 && std::all_of(extension.begin(), extension.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        });
    return "pic/" + std::to_string(++numbered_) + (plain ? "." + std::string(extension) : "");
  }

 private:
  // Takes `name` when it neither needs a name taken before as a folder ("a.png/b.png" after "a.png"), nor is
  // a folder of one ("a.png" after "a.png/b.png"), nor differs from one by ASCII case alone, which the file
  // system under the books folder may not tell apart. The names taken are kept as a tree of their segments,
  // so each look-up costs the length of the name.
  bool claim(std::string_view name) {
    std::string key = platform::text::ascii_lower(name);
    std::vector<std::string_view> segments;
    for (size_t start = 0; start <= key.size();) {
      size_t end = std::min(key.find('/', start), key.size());
      segments.push_back(std::string_view(key).substr(start, end - start));
      start = end + 1;
    }
    size_t node = 0, i = 0;
    for (; i < segments.size(); ++i) {
      auto child = children_.find(step(node, segments[i]));
      if (child == children_.end()) break;
      node = child->second;
      if (files_[node]) return false;  // taken whole, or needed here as a folder
    }
    if (i == segments.size()) return false;  // a folder of a name taken before
    for (; i < segments.size(); ++i) {
      node = children_.emplace(step(node, segments[i]), files_.size()).first->second;
      files_.push_back(false);
    }
    files_[node] = true;
    return true;
  }

  static std::string step(size_t node, std::string_view segment) {
    return std::to_string(node) + "/" + std::string(segment);
  }

  size_t numbered_ = 0;
  std::unordered_map<std::string, size_t> children_;  // parent node, "/", segment → node
  std::vector<bool> files_{false};                    // per node: a picture's own name; node 0 is the root
};

std::string resource_link(std::string_view name) {
  std::string link;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    link += platform::url::percent_encode_component(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return link;
    link += '/';
    start = slash + 1;
  }
}

using TocMap = std::unordered_map<std::string, std::string>;

void add_toc(TocMap& map, std::string_view dir, std::string_view href, std::string_view label) {
  href = href.substr(0, href.find('#'));
  if (href.empty()) return;
  std::string title = html_to_text(label);
  if (title.empty()) return;
  map.emplace(join_dir(dir, href), title);
  map.emplace(join_dir(dir, percent_decode(href)), std::move(title));
}

// The links of a navigation document, then the nav points of an NCX, each in one forward scan: a label runs to
// the first end tag after its start, and when there is none no later start can have one either.
TocMap toc_titles(std::string_view text, std::string_view dir, const std::stop_token& stop) {
  TocMap map;
  markup::Scanner scanner(text);
  for (size_t at = 0; !stop.stop_requested();) {
    auto link = scanner.next_tag("a", at);
    if (!link) break;
    at = link->end;
    auto href = markup::attribute(link->text, "href");
    if (!href || href->empty()) continue;
    size_t close = scanner.next_end_tag("a", link->end);
    if (close == markup::npos) break;
    add_toc(map, dir, *href, text.substr(link->end, close - link->end));
    at = close;
  }
  for (size_t at = 0; !stop.stop_requested();) {
    auto point = scanner.next_tag("navPoint", at);
    if (!point) break;
    auto label = scanner.next_tag("text", point->end);
    if (!label) break;
    size_t close = scanner.next_end_tag("text", label->end);
    if (close == markup::npos) break;
    std::optional<markup::Tag> content;
    std::optional<std::string_view> src;
    for (size_t from = close; !src;) {
      content = scanner.next_tag("content", from);
      if (!content) break;
      src = markup::attribute(content->text, "src");
      from = content->end;
    }
    if (!content) break;
    add_toc(map, dir, *src, text.substr(label->end, close - label->end));
    at = content->end;
  }
  return map;
}

// What lies between the first <body> and the last </body>; the whole text when either is missing.
std::string_view body_of(std::string_view text) {
  markup::Scanner scanner(text);
  auto body = scanner.next_tag("body", 0);
  if (!body) return text;
  size_t close = markup::npos;
  for (size_t at = body->end; (at = scanner.next_end_tag("body", at)) != markup::npos; ++at) close = at;
  return close == markup::npos ? text : text.substr(body->end, close - body->end);
}

// The text of the first <h1>, <h2> or <h3>, up to the first heading end tag after it.
std::string first_heading(std::string_view html) {
  markup::Scanner scanner(html);
  std::optional<markup::Tag> first;
  for (const char* name : {"h1", "h2", "h3"})
    if (auto tag = scanner.next_tag(name, 0); tag && (!first || tag->begin < first->begin)) first = tag;
  if (!first) return {};
  size_t close = markup::npos;
  for (const char* name : {"h1", "h2", "h3"}) close = std::min(close, scanner.next_end_tag(name, first->end));
  if (close == markup::npos) return {};
  return html_to_text(html.substr(first->end, close - first->end));
}

struct Resources {
  std::unordered_map<std::string, std::string> written, decoded;

  const std::string* find(const std::string& path) const {
    const std::string plain = percent_decode(path);
    for (const auto* map : {&written, &decoded})
      for (const std::string* key : {&path, &plain})
        if (auto it = map->find(*key); it != map->end()) return &it->second;
    return nullptr;
  }
};

std::string rewrite_refs(std::string_view html, std::string_view dir, std::string_view base,
                         const Resources& resources) {
  return attr_re().replace_all(html, [&](const platform::regex::Match& m, std::string_view subject) {
    std::string_view whole = m.group(subject, 0);
    std::string_view value = m.has(2) ? m.group(subject, 2) : m.group(subject, 3);
    auto starts = [&](std::string_view prefix) { return value.substr(0, prefix.size()) == prefix; };
    if (value.empty() || starts("#") || starts("http://") || starts("https://") || starts("data:") || starts("mailto:"))
      return std::string(whole);
    std::string_view path = value.substr(0, value.find('#'));
    const std::string* found = resources.find(join_dir(dir, path));
    if (!found) found = resources.find(join_dir(dir, percent_decode(path)));
    if (!found) return std::string(whole);
    std::string name = trim(whole.substr(0, whole.find('=')));
    return name + "=\"" + std::string(base) + "/" + resource_link(*found) + "\"";
  });
}

}  // namespace

std::string normalize_zip_path(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (auto segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

std::string join_dir(std::string_view dir, std::string_view href) {
  if (!href.empty() && href.front() == '/') return normalize_zip_path(href);
  if (!dir.empty()) return normalize_zip_path(std::string(dir) + "/" + std::string(href));
  return normalize_zip_path(href);
}

Result<ParsedBook> parse(std::string_view bytes, std::string_view base, const HtmlSanitizer& sanitize,
                         const std::stop_token& stop) {
  auto reader = platform::zip::Reader::open(bytes);
  if (!reader) return platform::unexpected(fail("不是有效的 zip 包"));
  Archive archive(std::move(*reader));

  auto container = archive.read_text("META-INF/container.xml");
  if (!container) return platform::unexpected(fail("缺少 META-INF/container.xml"));
  auto root = root_re().find(*container);
  if (!root) return platform::unexpected(fail("container.xml 里没有 rootfile"));
  // XML allows either quote around the attribute.
  std::string opf_path(root->group(*container, root->has(1) ? 1 : 2));
  std::string opf_dir = parent_dir(opf_path);

  auto opf = archive.read_text(opf_path);
  if (!opf) return platform::unexpected(fail("OPF 读取失败"));
  OpfInfo info = scan_opf(*opf);
  if (info.spine.empty()) return platform::unexpected(fail("OPF 里没有 spine 阅读顺序"));

  ParsedBook book;
  book.title = info.title;
  book.author = info.creator;

  // A reference finds its picture by the path as written first, then by its decoded form: "a b.png" in a
  // chapter names the picture that the package writes "a%20b.png" unless the package holds one by the plain
  // name too.
  Resources resource_names;
  ResourceNames names;
  for (const auto& id : info.manifest_order) {
    if (stop.stop_requested()) break;
    const ManifestItem& item = info.manifest[id];
    if (item.media_type.rfind("image/", 0) != 0) continue;
    std::string path = join_dir(opf_dir, item.href);
    if (resource_names.written.count(path)) continue;
    auto data = archive.read(path);
    if (!data) continue;
    std::string name = names.name_for(path);
    book.resources.push_back({name, *std::move(data), media_type_by_extension(path)});
    resource_names.written.emplace(path, name);
  }
  for (const auto& [path, name] : resource_names.written) resource_names.decoded.emplace(percent_decode(path), name);

  TocMap toc;
  if (info.nav_href) {
    std::string path = join_dir(opf_dir, *info.nav_href);
    if (auto text = archive.read_text(path)) toc = toc_titles(*text, parent_dir(path), stop);
  }
  if (toc.empty() && info.ncx_href) {
    std::string path = join_dir(opf_dir, *info.ncx_href);
    if (auto text = archive.read_text(path)) toc = toc_titles(*text, parent_dir(path), stop);
  }

  std::optional<std::string> cover_href = info.cover_href;
  if (!cover_href && info.cover_id) {
    auto it = info.manifest.find(*info.cover_id);
    if (it != info.manifest.end()) cover_href = it->second.href;
  }
  if (cover_href) {
    std::string path = join_dir(opf_dir, *cover_href);
    std::string media_type = "image/jpeg";
    for (const auto& id : info.manifest_order) {
      const ManifestItem& item = info.manifest[id];
      if (join_dir(opf_dir, item.href) == path) {
        media_type = item.media_type;
        break;
      }
    }
    auto kept = resource_names.written.find(path);
    if (kept != resource_names.written.end()) {
      for (const auto& resource : book.resources)
        if (resource.path == kept->second) book.cover = {{resource.bytes, media_type}};
    } else if (auto data = archive.read(path)) {
      book.cover = {{*std::move(data), media_type}};
    }
  }

  for (const auto& idref : info.spine) {
    if (stop.stop_requested()) break;
    auto it = info.manifest.find(idref);
    if (it == info.manifest.end() || it->second.media_type.find("html") == std::string::npos) continue;
    std::string path = join_dir(opf_dir, it->second.href);
    auto text = archive.read_text(path);
    if (!text) continue;
    std::string_view body = body_of(*text);
    std::string html = sanitize(rewrite_refs(body, parent_dir(path), base, resource_names));
    std::string plain = html_to_text(html);
    if (char_count(plain) < 8) continue;
    std::string title;
    if (auto entry = toc.find(path); entry != toc.end()) {
      title = entry->second;
    } else if (auto percent = toc.find(percent_decode(path)); percent != toc.end()) {
      title = percent->second;
    } else {
      title = first_heading(html);
    }
    if (title.empty()) title = "第 " + std::to_string(book.chapters.size() + 1) + " 节";
    book.chapters.push_back({std::move(title), std::move(html), std::move(plain)});
  }
  if (book.chapters.empty()) return platform::unexpected(fail("spine 里没有可读章节"));
  return book;
}

}  // namespace tidewell_core::ebook::epub
