// The linear scan of a page's markup before any parse: nesting, the grid
// positions its cells claim and the attribute pairs its tags hold.
#include "engine/page_shape.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/text.hpp"

namespace tallyfold::engine::html {

namespace {

bool is_void_tag(const char* name, std::size_t len) noexcept {
  static constexpr std::string_view kVoid[] = {"area",  "base",  "br",   "col",    "embed", "hr",    "img",
                                               "input", "link",  "meta", "param",  "source", "track", "wbr"};
  if (len > 6) return false;
  char lower[6];
  for (std::size_t i = 0; i < len; ++i) lower[i] = ascii_lower(name[i]);
  std::string_view n(lower, len);
  for (std::string_view v : kVoid)
    if (v == n) return true;
  return false;
}

}  // namespace

std::uint32_t span_value(std::string_view raw, std::uint32_t cap) noexcept {
  std::string_view v = trim(raw);
  if (v.empty()) return 1;
  std::uint64_t value = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 1;
    if (value <= cap) value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1) return 1;
  return value > cap ? cap : static_cast<std::uint32_t>(value);
}

namespace {

// The attributes of a start tag from `i` (just after its name) to the ">"
// that ends it, read as next_attribute() reads them. Returns the position of
// that ">", or n when the tag never ends; counts the attributes in `count`
// (one the page ends inside too), and in `named` those libxml2 takes as
// attributes too (a name starting with an ASCII letter, "_", ":" or "."; it
// skips the others). For a `cell` tag, `colspan` is its first colspan
// attribute's value as the table reader reads it (span_value), 1 when it has
// none.
std::size_t scan_attributes(const char* p, std::size_t i, std::size_t n, bool cell, std::size_t& count,
                            std::size_t& named, std::size_t& colspan) noexcept {
  count = 0;
  named = 0;
  colspan = 1;
  bool spanned = !cell;
  const char* q = p + i;
  const char* const e = p + n;
  for (AttributeToken a;;) {
    const AttributeStep step = next_attribute(q, e, a);
    if (step == AttributeStep::tag_end) return static_cast<std::size_t>(q - p);
    if (step == AttributeStep::page_end) return n;
    ++count;
    const char c = *a.name;
    if (is_ascii_alpha(c) || c == '_' || c == ':' || c == '.') ++named;
    if (step == AttributeStep::cut) return n;
    if (!spanned &&
        equals_ascii_ci(std::string_view(a.name, static_cast<std::size_t>(a.name_end - a.name)), "colspan")) {
      spanned = true;
      colspan =
          span_value(std::string_view(a.value, static_cast<std::size_t>(a.value_end - a.value)), kMaxColspan);
    }
  }
}

}  // namespace

std::size_t attribute_pair_limit(std::size_t page_size) noexcept {
  return std::max(kMinAttributePairLimit, 4 * page_size);
}

PageShape scan_page_shape(std::string_view page) noexcept {
  const char* p = page.data();
  const std::size_t n = page.size();
  PageShape shape;
  std::size_t depth = 0, i = 0;
  bool unterminated = false;  // a tag ran to the end: what follows is its attributes
  while (i < n) {
    const void* lt = std::memchr(p + i, '<', n - i);
    if (lt == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(lt) - p);
    if (i + 1 < n && is_ascii_alpha(p[i + 1])) {
      const std::size_t name = i + 1;
      std::size_t j = static_cast<std::size_t>(tag_name_end(p + name, p + n) - p);
      const bool is_void = is_void_tag(p + name, j - name);
      const bool is_cell = j - name == 2 && ascii_lower(p[name]) == 't' &&
                           (ascii_lower(p[name + 1]) == 'd' || ascii_lower(p[name + 1]) == 'h');
      bool self_closing = false;
      std::size_t positions = 1;  // a tag that never ends: no attributes read
      if (!unterminated) {
        std::size_t attributes = 0, named = 0, colspan = 1;
        const std::size_t g = scan_attributes(p, j, n, is_cell, attributes, named, colspan);
        // The parsers compare each attribute's name with those before it.
        if (attributes > 1) shape.attribute_pairs += attributes * (attributes - 1) / 2;
        if (named > 1) shape.named_attribute_pairs += named * (named - 1) / 2;
        if (g == n) {
          unterminated = true;  // later tags are scanned for nesting only
        } else {
          self_closing = p[g - 1] == '/';
          positions = colspan;
          j = g + 1;  // the tag's attributes hold no tags
        }
      }
      if (is_cell) shape.cell_positions += positions;
      if (!is_void && !self_closing && ++depth > shape.depth) shape.depth = depth;
      i = j;
    } else if (i + 2 < n && p[i + 1] == '/' && is_ascii_alpha(p[i + 2])) {
      if (depth > 0) --depth;
      i += 2;
    } else {
      ++i;
    }
  }
  return shape;
}

std::size_t estimate_nesting_depth(std::string_view page) noexcept { return scan_page_shape(page).depth; }

}  // namespace tallyfold::engine::html
