#include "platform/html/prepass.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/text/ascii.hpp"

namespace platform::html {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_name_char(char c) {
  return is_letter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool starts_with_folded(std::string_view text, size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    char c = text[at + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The parser gives these end tags a meaning of their own even when nothing of the name is open.
bool end_tag_always_kept(std::string_view name) { return name == "html" || name == "body" || name == "head"; }

// Elements that an end tag of an element opened before them cannot close: the parser ignores that end tag.
bool blocks_end_tags(std::string_view name) {
  for (std::string_view known :
       {"div",     "table",  "tbody",  "thead",    "tfoot",    "tr",     "td",       "th",
        "html",    "head",   "body",   "frameset", "noframes", "select", "option",   "optgroup",
        "caption", "object", "iframe", "form",     "button",   "title",  "textarea", "noscript"}) {
    if (name == known) return true;
  }
  return false;
}

bool belongs_outside_body(std::string_view name) {
  for (std::string_view known : {"html", "head", "body", "title", "meta", "link", "base", "script", "style", "frame",
                                 "frameset", "noframes", "noscript"}) {
    if (name == known) return true;
  }
  return false;
}

class Scanner {
 public:
  explicit Scanner(std::string_view in) : in_(in) { out_.reserve(in.size()); }

  std::string run() {
    while (at_ < in_.size()) {
      size_t lt = in_.find('<', at_);
      if (lt == std::string_view::npos) {
        text(in_.substr(at_));
        break;
      }
      text(in_.substr(at_, lt - at_));
      at_ = lt;
      if (in_.compare(at_, 4, "<!--") == 0) {
        comment();
      } else if (starts_with_folded(in_, at_, "<!doctype")) {
        // Anywhere but first, the parser may read a doctype as text, and open a paragraph for it.
        if (at_ > 0 && !in_body_) implied_paragraph_ = true;
        pass_to_close();
        after_doctype_ = at_;  // the parser reads an end tag right behind a doctype as text
      } else if (at_ + 1 < in_.size() && in_[at_ + 1] == '/' && at_ + 2 < in_.size() && is_letter(in_[at_ + 2])) {
        end_tag();
      } else if (at_ + 1 < in_.size() && is_letter(in_[at_ + 1])) {
        start_tag();
      } else {
        out_ += '<';
        ++at_;
      }
    }
    return std::move(out_);
  }

 private:
  // A comment runs to the first "-->" or "--!>", or to the end.
  void comment() {
    size_t end = at_ + 4, stop = in_.size();
    for (size_t i = end; i + 2 < in_.size(); ++i) {
      if (in_[i] != '-' || in_[i + 1] != '-') continue;
      if (in_[i + 2] == '>') {
        stop = i + 3;
        break;
      }
      if (in_[i + 2] == '!' && i + 3 < in_.size() && in_[i + 3] == '>') {
        stop = i + 4;
        break;
      }
    }
    count_inside(at_, stop);
    out_.append(in_.substr(at_, stop - at_));
    at_ = stop;
  }

  void pass_to_close() {
    size_t gt = in_.find('>', at_);
    size_t stop = gt == std::string_view::npos ? in_.size() : gt + 1;
    out_.append(in_.substr(at_, stop - at_));
    at_ = stop;
  }

  void saw_start(const std::string& name) {
    Open& open = open_[name];
    ++open.count;
    open.last_start = ++starts_;
    if (blocks_end_tags(name)) {
      ++blockers_open_;
      last_blocker_start_ = starts_;
    }
    opened_any_ = true;
  }

  void text(std::string_view run) {
    if (!in_body_ && !in_title_ && run.find_first_not_of(" \t\n\r\f") != std::string_view::npos) {
      implied_paragraph_ = true;
    }
    out_.append(run);
  }

  // Whether the text before an end tag ends in a "<" that, with the end tag gone, could join what follows
  // into markup of its own.
  bool joins_on_drop() const {
    constexpr size_t kReach = 9;  // "<!doctype"
    std::string_view tail(out_);
    tail = tail.substr(tail.size() > kReach ? tail.size() - kReach : 0);
    size_t lt = tail.find_last_of('<');
    return lt != std::string_view::npos && tail.find('>', lt) == std::string_view::npos;
  }

  std::string name_at(size_t& i) const {
    size_t from = i;
    while (i < in_.size() && is_name_char(in_[i])) ++i;
    return text::ascii_lower(in_.substr(from, i - from));
  }

  void end_tag() {
    size_t i = at_ + 2;
    std::string name = name_at(i);
    size_t gt = in_.find('>', i);
    size_t stop = gt == std::string_view::npos ? in_.size() : gt + 1;
    bool read_as_text = at_ == after_doctype_;
    if (read_as_text && !in_body_) implied_paragraph_ = true;
    // Where the parser may still be reading script or style text, an end tag is left alone and uncounted.
    bool maybe_raw = at_ < raw_until_;
    auto found = open_.find(name);
    bool open = found != open_.end() && found->second.count > 0;
    // An element opened after the latest of this name may keep the parser from matching the end tag, and then
    // the element stays open: it is counted so until that cannot be.
    bool maybe_blocked = open && blockers_open_ > 0 && last_blocker_start_ > found->second.last_start;
    if (open && !read_as_text && !maybe_raw && !maybe_blocked) {
      --found->second.count;
      if (blocks_end_tags(name)) --blockers_open_;
    }
    bool may_close_implied = (name == "p" || name == "br") && implied_paragraph_;
    if (open || may_close_implied || end_tag_always_kept(name) || !opened_any_ || read_as_text || maybe_raw ||
        joins_on_drop()) {
      out_.append(in_.substr(at_, stop - at_));
    }
    if (name == "body" || name == "html") in_body_ = false, body_closed_ = true;
    in_title_ = false;
    at_ = stop;
  }

  void start_tag() {
    size_t i = at_ + 1;
    std::string name = name_at(i);
    saw_start(name);
    if (at_ >= raw_until_) {
      if (name == "body") in_body_ = true;
      in_title_ = name == "title";
      if (!belongs_outside_body(name) && !body_closed_) in_body_ = true;  // the parser opens the body for it
    }
    out_.append(in_.substr(at_, i - at_));
    size_t attributes = 0;
    while (i < in_.size() && in_[i] != '>') {
      size_t from = i;
      while (i < in_.size() && (is_space(in_[i]) || in_[i] == '/')) ++i;
      out_.append(in_.substr(from, i - from));
      if (i >= in_.size() || in_[i] == '>') break;
      // One attribute: a name, and perhaps "=" and a value, quoted or bare.
      from = i;
      while (i < in_.size() && !is_space(in_[i]) && in_[i] != '>' && in_[i] != '=' && in_[i] != '/') ++i;
      if (i == from) ++i;  // a lone "=" or stray byte
      size_t look = i;
      while (look < in_.size() && is_space(in_[look])) ++look;
      if (look < in_.size() && in_[look] == '=') {
        i = look + 1;
        while (i < in_.size() && is_space(in_[i])) ++i;
        if (i < in_.size() && (in_[i] == '"' || in_[i] == '\'')) {
          size_t close = in_.find(in_[i], i + 1);
          i = close == std::string_view::npos ? in_.size() : close + 1;
        } else {
          while (i < in_.size() && !is_space(in_[i]) && in_[i] != '>') ++i;
        }
      }
      if (++attributes <= kMaxAttributes) out_.append(in_.substr(from, i - from));
    }
    if (i < in_.size()) {
      out_ += '>';
      ++i;
    }
    count_inside(at_ + 1, i);
    at_ = i;
    if (name == "script" || name == "style") raw_until_ = std::max(raw_until_, next_close(name, at_));
  }

  // Counts the start tags in text the parser may read otherwise than this scanner does, so that no end tag
  // that could match one of them is dropped; a script or style among them may hold the parser in its text
  // up to the next end tag of its name.
  void count_inside(size_t from, size_t to) {
    for (size_t i = in_.find('<', from); i < to; i = in_.find('<', i)) {
      ++i;
      if (i >= to || !is_letter(in_[i])) continue;
      std::string name = name_at(i);
      saw_start(name);
      if (name == "script" || name == "style") raw_until_ = std::max(raw_until_, next_close(name, i));
    }
  }

  // Where the first "</name" at or after `from` ends; each name's search moves only forward.
  size_t next_close(const std::string& name, size_t from) {
    size_t& cached = next_close_[name];
    if (cached >= from && cached != 0) return cached;
    size_t i = from;
    while (true) {
      size_t close = in_.find("</", i);
      if (close == std::string_view::npos) {
        cached = in_.size();
        break;
      }
      if (starts_with_folded(in_, close + 2, name)) {
        cached = close + 2 + name.size();
        break;
      }
      i = close + 2;
    }
    return cached;
  }

  std::string_view in_;
  size_t at_ = 0;
  std::string out_;
  size_t raw_until_ = 0;
  std::unordered_map<std::string, size_t> next_close_;
  bool in_body_ = false;
  bool in_title_ = false;
  bool body_closed_ = false;
  // Text or content outside a body makes the parser open a paragraph of its own, which a later "</p>" closes.
  bool implied_paragraph_ = false;
  bool opened_any_ = false;  // before any start tag, end tags cost nothing and may shape the doctype
  size_t after_doctype_ = std::string_view::npos;
  struct Open {
    size_t count = 0;       // start tags seen less the end tags that surely closed one
    size_t last_start = 0;  // the number of the latest start tag of the name
  };
  std::unordered_map<std::string, Open> open_;
  size_t starts_ = 0;
  size_t blockers_open_ = 0;
  size_t last_blocker_start_ = 0;
};

}  // namespace

std::string bound_parse_cost(const std::string& markup) { return Scanner(markup).run(); }

}  // namespace platform::html
