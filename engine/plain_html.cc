// The plain road through a page (plain_html.hpp). One class, Walk, makes
// the walk; walk_plain() runs it twice: once reporting nothing, to learn
// whether the page is plain, then for the visitor. Its rules are the HTML5
// tree builder's for the elements it accepts; the comments name the
// insertion mode each rule belongs to.
#include "engine/plain_html.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/page_shape.hpp"
#include "engine/text.hpp"

namespace tallyfold::engine::html {
namespace {

// The plain elements. The order groups them: the table elements first, then
// by how the rules treat them.
enum Name : std::uint8_t {
  kTable, kThead, kTbody, kTfoot, kTr, kTd, kTh,  // the table elements
  kHtml, kHead, kBody,                            // their tags change nothing the walk reports
  kMeta, kLink, kBr, kImg, kHr,                   // void: never open
  kStyle, kTitle,                                 // text to their end tag, kept out of the walk
  kDiv, kCenter,                                  // blocks
  kB, kI, kU, kS, kEm, kStrong, kFont, kSmall, kBig, kTt, kStrike, kCode,  // formatting
  kSpan,
  kNotPlain,
};

constexpr std::string_view kNames[kNotPlain] = {
    "table", "thead", "tbody", "tfoot", "tr",     "td",    "th",    "html",  "head", "body", "meta",
    "link",  "br",    "img",   "hr",    "style",  "title", "div",   "center", "b",   "i",    "u",
    "s",     "em",    "strong", "font", "small",  "big",   "tt",    "strike", "code", "span"};

// A name of at most eight bytes as one number, for comparing at once.
constexpr std::uint64_t pack(std::string_view name) noexcept {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < name.size(); ++i) v |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  return v;
}

struct PackedNames {
  std::uint64_t v[kNotPlain];
  constexpr PackedNames() : v{} {
    for (int i = 0; i < kNotPlain; ++i) v[i] = pack(kNames[i]);
  }
};
constexpr PackedNames kPacked;

bool is_table_element(Name n) noexcept { return n <= kTh; }
bool is_cell(Name n) noexcept { return n == kTd || n == kTh; }
bool is_section(Name n) noexcept { return n == kThead || n == kTbody || n == kTfoot; }
bool is_formatting(Name n) noexcept { return n >= kB && n <= kCode; }
// The elements HTML5 calls special, among the plain ones: all but the
// formatting elements and span.
bool is_special(Name n) noexcept { return !is_formatting(n) && n != kSpan; }

Tag tag_of(Name n) noexcept {
  switch (n) {
    case kTable: return Tag::table;
    case kThead: return Tag::thead;
    case kTbody: return Tag::tbody;
    case kTfoot: return Tag::tfoot;
    case kTr: return Tag::tr;
    case kTd: return Tag::td;
    case kTh: return Tag::th;
    default: return Tag::other;
  }
}

Name name_of(const char* a, const char* b) noexcept {
  if (b - a > 6) return kNotPlain;
  std::uint64_t v = 0;
  for (std::size_t i = 0; a + i < b; ++i)
    v |= std::uint64_t{static_cast<unsigned char>(ascii_lower(a[i]))} << (8 * i);
  for (int i = 0; i < kNotPlain; ++i)
    if (kPacked.v[i] == v) return static_cast<Name>(i);
  return kNotPlain;
}

// [a, b) is `lower`, ASCII case ignored.
bool equals_ci(const char* a, const char* b, std::string_view lower) noexcept {
  return equals_ascii_ci(std::string_view(a, static_cast<std::size_t>(b - a)), lower);
}

// The character references HTML takes without a semicolon.
constexpr std::string_view kLegacyNames[] = {
    "AElig", "AMP", "Aacute", "Acirc", "Agrave", "Aring", "Atilde", "Auml", "COPY", "Ccedil", "ETH",
    "Eacute", "Ecirc", "Egrave", "Euml", "GT", "Iacute", "Icirc", "Igrave", "Iuml", "LT", "Ntilde",
    "Oacute", "Ocirc", "Ograve", "Oslash", "Otilde", "Ouml", "QUOT", "REG", "THORN", "Uacute", "Ucirc",
    "Ugrave", "Uuml", "Yacute", "aacute", "acirc", "acute", "aelig", "agrave", "amp", "aring", "atilde",
    "auml", "brvbar", "ccedil", "cedil", "cent", "copy", "curren", "deg", "divide", "eacute", "ecirc",
    "egrave", "eth", "euml", "frac12", "frac14", "frac34", "gt", "iacute", "icirc", "iexcl", "igrave",
    "iquest", "iuml", "laquo", "lt", "macr", "micro", "middot", "nbsp", "not", "ntilde", "oacute",
    "ocirc", "ograve", "ordf", "ordm", "oslash", "otilde", "ouml", "para", "plusmn", "pound", "quot",
    "raquo", "reg", "sect", "shy", "sup1", "sup2", "sup3", "szlig", "thorn", "times", "uacute", "ucirc",
    "ugrave", "uml", "uuml", "yacute", "yen", "yuml"};

// A character a numeric reference may name and the parse keeps as it is.
bool plain_reference(std::uint32_t c) noexcept {
  if (c >= 0x20 && c <= 0x7E) return true;
  if (c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || c > 0x10FFFF) return false;
  if ((c & 0xFFFE) == 0xFFFE) return false;
  return !(c >= 0xF0000 && c <= 0xFFFFF);
}

// Appends the text of the markup [a, b) to `out` as the parse gives it:
// CR LF and a lone CR as LF, plain character references decoded. False at
// a reference that isn't plain.
bool decode_text(const char* a, const char* b, std::string& out) {
  while (a < b) {
    const char* run = a;
    while (a < b && *a != '&' && *a != '\r') ++a;
    out.append(run, static_cast<std::size_t>(a - run));
    if (a == b) break;
    if (*a == '\r') {
      out.push_back('\n');
      a += (a + 1 < b && a[1] == '\n') ? 2 : 1;
      continue;
    }
    // '&': a reference only before a letter, digit or '#'.
    const char* r = a + 1;
    if (r == b || (!is_ascii_alnum(*r) && *r != '#')) {
      out.push_back('&');
      a = r;
      continue;
    }
    if (*r != '#') {
      const std::string_view rest(r, static_cast<std::size_t>(b - r));
      static constexpr struct {
        std::string_view name, text;
      } kNamed[] = {{"nbsp;", "\xC2\xA0"}, {"amp;", "&"}, {"lt;", "<"}, {"gt;", ">"}, {"quot;", "\""}};
      bool found = false;
      for (const auto& k : kNamed) {
        if (rest.substr(0, k.name.size()) == k.name) {
          out.append(k.text);
          a = r + k.name.size();
          found = true;
          break;
        }
      }
      if (found) continue;
      // Any other name is a reference when it starts with one of the names
      // that need no semicolon, or ends with one (the parse's table of the
      // rest is not kept here); else the '&' is text.
      for (std::string_view legacy : kLegacyNames)
        if (rest.substr(0, legacy.size()) == legacy) return false;
      const char* run = r;
      while (run < b && is_ascii_alnum(*run)) ++run;
      if (run < b && *run == ';') return false;
      out.push_back('&');
      a = r;
      continue;
    }
    ++r;
    const bool hex = r < b && (*r == 'x' || *r == 'X');
    if (hex) ++r;
    std::uint32_t value = 0;
    int digits = 0;
    for (; r < b && digits < 8; ++r, ++digits) {
      char c = *r;
      std::uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
      else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
      else break;
      value = value * (hex ? 16 : 10) + d;
    }
    if (digits == 0 || digits == 8 || r == b || *r != ';' || !plain_reference(value)) return false;
    append_utf8(out, value);
    a = r + 1;
  }
  return true;
}

// Whether the text [a, b) holds a reference or a CR. Cell texts are short:
// a loop costs less than a call per character sought.
bool needs_decoding(const char* a, const char* b) noexcept {
  for (; a < b; ++a)
    if (*a == '&' || *a == '\r') return true;
  return false;
}

// A start or end tag read as the HTML tokenizer reads it.
struct TagToken {
  Name name = kNotPlain;
  bool end = false;
  const char* next = nullptr;  // after its '>'; nullptr: the page ends inside the tag
  // A td's or th's colspan and rowspan: the first of each, as written.
  const char* span_at[2] = {nullptr, nullptr};
  const char* span_end[2] = {nullptr, nullptr};
};

// Reads the tag at `lt` ('<' then a letter, or "</" then a letter).
TagToken read_tag(const char* lt, const char* e) noexcept {
  TagToken t;
  const char* q = lt + 1;
  if (*q == '/') {
    t.end = true;
    ++q;
  }
  const char* name = q;
  q = tag_name_end(q, e);
  if (q == e) return t;
  t.name = name_of(name, q);
  const bool cell = !t.end && is_cell(t.name);
  for (AttributeToken a;;) {
    const AttributeStep step = next_attribute(q, e, a);
    if (step == AttributeStep::tag_end) break;
    if (step != AttributeStep::attribute) return t;
    if (!cell) continue;
    for (int k = 0; k < 2; ++k)
      if (t.span_at[k] == nullptr && equals_ci(a.name, a.name_end, k == 0 ? "colspan" : "rowspan")) {
        t.span_at[k] = a.value;
        t.span_end[k] = a.value_end;
      }
  }
  t.next = q + 1;
  return t;
}

// The walk itself. Every member function returns false when the page turns
// out not to be plain.
class Walk {
 public:
  Walk(std::string_view page, TreeVisitor* visitor) : p_(page.data()), e_(page.data() + page.size()), v_(visitor) {}

  bool run() {
    const char* p = p_;
    while (p < e_) {
      const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(e_ - p)));
      if (lt == nullptr) lt = e_;
      if (lt > p && !text(p, lt)) return false;
      if (lt == e_) break;
      const char c = lt + 1 < e_ ? lt[1] : '\0';
      if (is_ascii_alpha(c) || (c == '/' && lt + 2 < e_ && is_ascii_alpha(lt[2]))) {
        TagToken t = read_tag(lt, e_);
        if (t.next == nullptr || t.name == kNotPlain) return false;
        p = t.next;
        if (t.end) {
          if (!end_tag(t.name)) return false;
        } else if (t.name == kStyle || t.name == kTitle) {
          if (!raw_text(t.name, p)) return false;
        } else if (!start_tag(t)) {
          return false;
        }
      } else if (c == '!') {
        if ((p = skip_declaration(lt)) == nullptr) return false;
      } else if (c == '/' || c == '?' || lt + 1 == e_) {
        return false;  // a bogus comment, "</>", or a '<' the page ends with
      } else {
        if (!text(lt, lt + 1)) return false;  // a '<' that opens nothing is text
        p = lt + 1;
      }
    }
    while (!stack_.empty()) pop();
    return true;
  }

 private:
  enum class Mode { body, table, section, row, cell };

  Mode mode() const noexcept {
    if (tables_.empty()) return Mode::body;
    Name n = stack_[tables_.back()];
    if (n == kTable) return Mode::table;
    if (n == kTr) return Mode::row;
    if (is_cell(n)) return Mode::cell;
    return Mode::section;
  }

  void push(Name n, std::string_view colspan = {}, std::string_view rowspan = {}) {
    if (is_table_element(n)) {
      tables_.push_back(static_cast<std::uint32_t>(stack_.size()));
      if (is_cell(n)) {
        ++cells_;
        formatting_.push_back({kNotPlain, 0, false});  // a cell is a marker
      }
      if (v_ != nullptr) v_->enter(tag_of(n), colspan, rowspan);
    }
    stack_.push_back(n);
    ids_.push_back(next_id_++);
    if (is_formatting(n)) formatting_.push_back({n, ids_.back(), true});
  }

  void pop() {
    Name n = stack_.back();
    if (is_formatting(n))
      for (auto i = formatting_.size(); i-- > 0;)
        if (formatting_[i].id == ids_.back() && formatting_[i].name == n) {
          formatting_[i].open = false;
          break;
        }
    stack_.pop_back();
    ids_.pop_back();
    if (is_table_element(n)) {
      tables_.pop_back();
      if (is_cell(n)) --cells_;
      if (v_ != nullptr) v_->leave(tag_of(n));
    }
  }

  // A cell's end: its formatting elements are forgotten.
  void clear_formatting_to_marker() {
    while (!formatting_.empty()) {
      const bool marker = formatting_.back().name == kNotPlain;
      formatting_.pop_back();
      if (marker) return;
    }
  }

  // "Reconstruct the active formatting elements": the formatting elements
  // an end tag closed early (a div's, say) open again before the next text
  // or inline element. They are not reported; they only change what is open.
  void reopen_formatting() {
    if (formatting_.empty() || formatting_.back().name == kNotPlain || formatting_.back().open) return;
    std::size_t i = formatting_.size() - 1;
    while (i > 0 && formatting_[i - 1].name != kNotPlain && !formatting_[i - 1].open) --i;
    for (; i < formatting_.size(); ++i) {
      Entry& f = formatting_[i];
      stack_.push_back(f.name);
      ids_.push_back(next_id_++);
      f.id = ids_.back();
      f.open = true;
    }
  }

  // A formatting element a fourth time since the last marker: the parse
  // would forget the first by comparing attributes, which the walk doesn't keep.
  bool too_many_alike(Name n) const noexcept {
    int alike = 0;
    for (auto i = formatting_.size(); i-- > 0 && formatting_[i].name != kNotPlain;) alike += formatting_[i].name == n;
    return alike >= 3;
  }

  // "Has an element in table scope": among the table elements down to the
  // nearest table.
  bool in_table_scope(Name n) const noexcept {
    for (auto i = tables_.size(); i-- > 0;) {
      Name at = stack_[tables_[i]];
      if (at == n) return true;
      if (at == kTable) return false;
    }
    return false;
  }

  // "Close the cell": everything down to the nearest td or th.
  void close_cell() {
    for (;;) {
      Name n = stack_.back();
      pop();
      if (is_cell(n)) break;
    }
    clear_formatting_to_marker();
  }

  std::string_view span(const TagToken& t, int k) {
    if (t.span_at[k] == nullptr) return {};
    std::string_view v(t.span_at[k], static_cast<std::size_t>(t.span_end[k] - t.span_at[k]));
    if (v.find('\r') == std::string_view::npos) return v;
    span_text_[k].clear();
    decode_text(v.data(), v.data() + v.size(), span_text_[k]);  // holds no '&': checked by the caller
    return span_text_[k];
  }

  bool start_tag(const TagToken& t) {
    const Name n = t.name;
    for (;;) {
      switch (mode()) {
        case Mode::table:  // "in table"
          if (is_section(n)) {
            push(n);
          } else if (n == kTr || is_cell(n)) {
            push(kTbody);
            continue;
          } else {
            return false;  // would be moved out of the table, or close it
          }
          return true;
        case Mode::section:  // "in table body"
          if (n == kTr) {
            push(kTr);
          } else if (is_cell(n)) {
            push(kTr);
            continue;
          } else if (is_section(n)) {
            pop();
            continue;
          } else {
            return false;
          }
          return true;
        case Mode::row:  // "in row"
          if (is_cell(n)) {
            for (int k = 0; k < 2; ++k)
              if (t.span_at[k] != nullptr && std::memchr(t.span_at[k], '&', static_cast<std::size_t>(t.span_end[k] - t.span_at[k])) != nullptr)
                return false;
            push(n, span(t, 0), span(t, 1));
          } else if (n == kTr || is_section(n)) {
            pop();
            continue;
          } else {
            return false;
          }
          return true;
        case Mode::cell:  // "in cell", then "in body"
          if (n == kTr || is_cell(n) || is_section(n)) {
            close_cell();
            continue;
          }
          [[fallthrough]];
        case Mode::body:  // "in body"
          if (n == kSpan || n == kBr || n == kImg || is_formatting(n)) reopen_formatting();
          if (is_formatting(n) && too_many_alike(n)) return false;
          if (n == kTable || n == kDiv || n == kCenter || n == kSpan || is_formatting(n)) push(n);
          // Table elements outside a table, html, head, body and the void
          // elements open nothing.
          return true;
      }
    }
  }

  bool end_tag(Name n) {
    if (n == kHtml || n == kHead || n == kBody) return true;  // ignored, or nothing the walk reports
    for (;;) {
      switch (mode()) {
        case Mode::table:
          if (n == kTable) {
            pop();
            return true;
          }
          return is_table_element(n);  // the others are ignored
        case Mode::section:
          if (n == kTable) {
            pop();
            continue;
          }
          if (is_section(n)) {
            if (stack_.back() == n) pop();
            return true;
          }
          return is_table_element(n);
        case Mode::row:
          if (n == kTr) {
            pop();
            return true;
          }
          if (n == kTable || (is_section(n) && in_table_scope(n))) {
            pop();
            continue;
          }
          return is_table_element(n);
        case Mode::cell:
          if (is_cell(n)) {
            if (!in_table_scope(n)) return true;
            while (stack_.back() != n) pop();
            pop();
            clear_formatting_to_marker();
            return true;
          }
          if (is_table_element(n)) {
            if (!in_table_scope(n)) return true;
            close_cell();
            continue;
          }
          [[fallthrough]];
        case Mode::body:
          return body_end_tag(n);
      }
    }
  }

  // An end tag under "in body". `</br>` is a br; the void elements, and
  // table elements outside a table, are never open.
  bool body_end_tag(Name n) {
    if (n == kBr) {
      reopen_formatting();
      return true;
    }
    if (n == kDiv || n == kCenter) {  // closes everything above it, when in scope
      for (auto i = stack_.size(); i-- > 0 && !is_cell(stack_[i]) && stack_[i] != kTable;)
        if (stack_[i] == n) {
          while (stack_.size() > i) pop();
          return true;
        }
      return true;
    }
    if (is_formatting(n)) return formatting_end_tag(n);
    if (n == kSpan) other_end_tag(n);
    return true;
  }

  // "Any other end tag": the nearest open element of that name closes with
  // everything above it, unless a special element comes first.
  void other_end_tag(Name n) {
    for (auto i = stack_.size(); i-- > 0 && !(is_special(stack_[i]) && stack_[i] != n);)
      if (stack_[i] == n) {
        while (stack_.size() > i) pop();
        return;
      }
  }

  // The adoption agency's simple cases: the formatting element closes with
  // what stands above it, unless a special element stands above it (the
  // parse would then move elements around: not plain).
  bool formatting_end_tag(Name n) {
    auto f = formatting_.size();
    while (f-- > 0 && formatting_[f].name != kNotPlain)
      if (formatting_[f].name == n) break;
    if (f == static_cast<std::size_t>(-1) || formatting_[f].name != n) {
      other_end_tag(n);
      return true;
    }
    if (!formatting_[f].open) {
      formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(f));
      return true;
    }
    auto at = stack_.size();
    while (at-- > 0 && ids_[at] != formatting_[f].id) {
      if (is_cell(stack_[at]) || stack_[at] == kTable) return true;  // not in scope: ignored
      if (is_special(stack_[at])) return false;
    }
    while (stack_.size() > at) pop();
    formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(f));
    return true;
  }

  bool text(const char* a, const char* b) {
    switch (mode()) {
      case Mode::body:
        reopen_formatting();
        return true;
      case Mode::cell:
        reopen_formatting();
        if (!needs_decoding(a, b)) {
          if (v_ != nullptr) v_->text(std::string_view(a, static_cast<std::size_t>(b - a)));
          return true;
        }
        text_.clear();
        if (!decode_text(a, b, text_)) return false;
        if (v_ != nullptr) v_->text(text_);
        return true;
      default:
        // Inside a table but outside its cells, only white space stays where
        // it is written; any other text would be moved before the table.
        for (const char* c = a; c < b; ++c)
          if (!is_html_space(*c)) return false;
        if (cells_ > 0 && v_ != nullptr) {
          text_.clear();
          decode_text(a, b, text_);
          v_->text(text_);
        }
        return true;
    }
  }

  // A style sheet's or title's text, up to and past its end tag; `p` is
  // after the start tag. A title inside a cell would be the cell's text, and
  // inside a table it would be moved: not plain.
  bool raw_text(Name n, const char*& p) {
    if (n == kTitle && mode() != Mode::body) return false;
    if (n == kStyle && mode() != Mode::body && mode() != Mode::cell) return false;
    const std::string_view name = kNames[n];
    for (const char* q = p;;) {
      q = static_cast<const char*>(std::memchr(q, '<', static_cast<std::size_t>(e_ - q)));
      if (q == nullptr) return false;
      const char* after = q + 2 + name.size();
      if (after < e_ && q[1] == '/' && equals_ci(q + 2, after, name) &&
          (is_html_space(*after) || *after == '/' || *after == '>')) {
        TagToken t = read_tag(q, e_);
        if (t.next == nullptr) return false;
        p = t.next;
        return true;
      }
      ++q;
    }
  }

  // After a comment or a document type declaration at `lt` ("<!"); nullptr
  // for any other declaration, or one the page ends inside.
  const char* skip_declaration(const char* lt) const noexcept {
    const std::string_view rest(lt, static_cast<std::size_t>(e_ - lt));
    if (rest.substr(0, 4) == "<!--") {
      if (rest.size() > 4 && rest[4] == '>') return lt + 5;
      if (rest.substr(4, 2) == "->") return lt + 6;
      std::size_t close = rest.find("-->", 4);
      if (close == std::string_view::npos) return nullptr;
      std::size_t bang = rest.find("--!", 4);
      if (bang != std::string_view::npos && bang < close) return nullptr;  // "--!>" may end it earlier
      return lt + close + 3;
    }
    if (rest.size() > 9 && equals_ci(lt + 2, lt + 9, "doctype")) {
      const char* gt = static_cast<const char*>(std::memchr(lt, '>', rest.size()));
      return gt == nullptr ? nullptr : gt + 1;
    }
    return nullptr;
  }

  const char* p_;
  const char* e_;
  TreeVisitor* v_;
  // The list of active formatting elements: what it names, its element's
  // id, whether that element is open; a cell's marker names kNotPlain.
  struct Entry {
    Name name;
    std::uint32_t id;
    bool open;
  };

  std::vector<Name> stack_;           // the open elements, the current node last
  std::vector<std::uint32_t> ids_;     // each one's id (the list refers to elements by it)
  std::vector<std::uint32_t> tables_;  // positions in stack_ of its table elements
  std::vector<Entry> formatting_;
  std::uint32_t next_id_ = 0;
  std::size_t cells_ = 0;             // open td and th elements
  std::string text_;
  std::string span_text_[2];
};

// Characters the HTML5 parse would change or drop: invalid UTF-8, NUL, and
// (because the parse's own protection of control characters borrows them)
// private-use characters of plane 15.
bool plain_characters(std::string_view page) noexcept {
  if (std::memchr(page.data(), '\0', page.size()) != nullptr) return false;
  for (std::size_t at = page.find('\xF3'); at != std::string_view::npos; at = page.find('\xF3', at + 1))
    if (at + 1 < page.size() && static_cast<unsigned char>(page[at + 1]) >= 0xB0) return false;
  return is_valid_utf8(page);
}

}  // namespace

bool walk_plain(std::string_view page, TreeVisitor& visitor) {
  if (!plain_characters(page) || !Walk(page, nullptr).run()) return false;
  return Walk(page, &visitor).run();
}

bool walk_html5(std::string_view page, const PageShape& shape, TreeVisitor& visitor) {
  return (html5_takes(page, shape) && walk_plain(page, visitor)) || walk_html5_parser(page, shape, visitor);
}

}  // namespace tallyfold::engine::html
