// What one linear scan of a page's markup tells before any parse (its
// nesting, the grid positions its cells claim, the attribute pairs its tags
// hold), with the rules that the scans of markup share: the character
// classes, a tag's name, its attributes as HTML reads them, and the colspan
// and rowspan values. The parser walks (html_tree.hpp) are given a page only
// when its shape allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tallyfold::engine::html {

/// The HTML tokenizer's character classes, shared by the scans of markup:
/// white space (CR included: the parse reads it as the LF it becomes), ASCII
/// letters and digits, and ASCII lower-casing.
inline bool is_html_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) noexcept { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

/// White space as C's isspace() takes it in the "C" locale: HTML's five and
/// the vertical tab. The MT5 reader's class attribute and the row scanner's
/// colspan are read between such blanks (the row scanner reproduces regular
/// expressions, whose \s takes the vertical tab too); HTML's tokenizer does
/// not, so the walks and the page shape use is_html_space.
inline bool is_ascii_blank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// The end of a tag's name that starts at `p`: the first white space (HTML's),
/// "/" or ">" from `p` on, or `e`. The walks and the page shape read names so;
/// the MT5 reader takes letters and digits only, the row scanner compares
/// the bytes its patterns name.
inline const char* tag_name_end(const char* p, const char* e) noexcept {
  while (p < e && !is_html_space(*p) && *p != '/' && *p != '>') ++p;
  return p;
}

/// One attribute of a start tag as the HTML tokenizer reads it: its name as
/// written and its value (quotes taken off; empty, at the name's end, when it
/// has none).
struct AttributeToken {
  const char* name = nullptr;
  const char* name_end = nullptr;
  const char* value = nullptr;
  const char* value_end = nullptr;
};

/// What next_attribute() found.
enum class AttributeStep {
  attribute,  // one attribute, whole
  cut,        // an attribute the page ends inside (its name starts at `name`)
  tag_end,    // the ">" that ends the tag
  page_end,   // the page's end, before any attribute
};

/// From `q` (after a tag's name or the attribute before) to `e` (the page's
/// end): white space and "/" are passed over, then one attribute is read, as
/// the HTML tokenizer reads them: a name runs from any character to white
/// space, "/", "=" or ">" (so it may start with "=" or a quote); a value after
/// "=" (white space around it allowed) is quoted, a ">" inside not ending the
/// tag, or runs to white space or ">". `q` is left after the attribute, on the
/// tag's ">", or at `e`. Both the plain walk and the page shape read the
/// attributes of a tag so, the first of two with one name being the one kept.
inline AttributeStep next_attribute(const char*& q, const char* e, AttributeToken& out) noexcept {
  while (q < e && (is_html_space(*q) || *q == '/')) ++q;
  if (q == e) return AttributeStep::page_end;
  if (*q == '>') return AttributeStep::tag_end;
  out.name = q++;
  while (q < e && !is_html_space(*q) && *q != '/' && *q != '>' && *q != '=') ++q;
  out.name_end = q;
  while (q < e && is_html_space(*q)) ++q;
  if (q == e) return AttributeStep::cut;
  if (*q != '=') {  // no value: another name, "/" or ">" follows
    out.value = out.value_end = out.name_end;
    return AttributeStep::attribute;
  }
  ++q;
  while (q < e && is_html_space(*q)) ++q;
  if (q == e) return AttributeStep::cut;
  if (*q == '"' || *q == '\'') {
    const char quote = *q++;
    const void* close = std::memchr(q, quote, static_cast<std::size_t>(e - q));
    if (close == nullptr) return AttributeStep::cut;
    out.value = q;
    out.value_end = static_cast<const char*>(close);
    q = out.value_end + 1;  // any character may follow; it starts the next attribute
    return AttributeStep::attribute;
  }
  out.value = q;
  while (q < e && !is_html_space(*q) && *q != '>') ++q;
  out.value_end = q;
  return q == e ? AttributeStep::cut : AttributeStep::attribute;
}

/// The caps on colspan and rowspan values, so that bad markup can't claim
/// unbounded grids.
inline constexpr std::uint32_t kMaxColspan = 1000;
inline constexpr std::uint32_t kMaxRowspan = 65534;

/// A colspan or rowspan value as the readers take it: ASCII digits only
/// (after trimming white space), else 1; at least 1, at most `cap`.
/// "2" gives 2, "2px", "+2", "2.5" and "" give 1, "0" gives 1.
std::uint32_t span_value(std::string_view raw, std::uint32_t cap) noexcept;

/// What one linear scan of the markup tells before any parse.
struct PageShape {
  /// The estimated element nesting: each "<" + letter opens a level unless
  /// the tag is void or ends with "/>", each "</" + letter closes one (never
  /// below 0); the deepest level reached.
  std::size_t depth = 0;
  /// The grid positions the page's cells claim at the least: over every td
  /// and th start tag (ASCII case ignored), its first colspan attribute
  /// (attributes read as next_attribute() reads them) as the table reader
  /// reads it (span_value: ASCII digits only, else 1; capped at 1000).
  std::size_t cell_positions = 0;
  /// Over every start tag, the pairs of its attributes (n attributes make
  /// n(n-1)/2): both parsers compare each attribute's name with every one
  /// before it on the tag, so this is the work a parse spends on them.
  /// Attributes are read as the HTML tokenizer reads them (a ">" inside a
  /// quoted value doesn't end the tag); a tag that never ends holds the
  /// rest of the page.
  std::size_t attribute_pairs = 0;
  /// The same over the attributes libxml2 takes: those whose name starts
  /// with an ASCII letter, "_", ":" or "." (it skips any other).
  std::size_t named_attribute_pairs = 0;
};

/// The attribute pairs (PageShape::attribute_pairs) a page of `page_size`
/// bytes may have for either parser to be given it: 4 per byte, and at
/// least kMinAttributePairLimit. A page whose tags have at most 16
/// attributes each is always within it; 80,000 attributes on one tag (3.2
/// billion pairs, a minute of parsing) are not.
inline constexpr std::size_t kMinAttributePairLimit = std::size_t{1} << 25;
std::size_t attribute_pair_limit(std::size_t page_size) noexcept;

/// Scans `page` once; linear in its size, no allocation.
PageShape scan_page_shape(std::string_view page) noexcept;

/// scan_page_shape(page).depth.
std::size_t estimate_nesting_depth(std::string_view page) noexcept;

}  // namespace tallyfold::engine::html
