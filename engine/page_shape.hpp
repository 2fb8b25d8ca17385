// What one linear scan of a page's markup tells before any parse (its
// nesting, the grid positions its cells claim, the attribute pairs its tags
// hold), with the character classes and the colspan and rowspan rules that
// the scans of markup share. The parser walks (html_tree.hpp) are given a
// page only when its shape allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallyfold::engine::html {

/// The HTML tokenizer's character classes, shared by the scans of markup:
/// white space (CR included: the parse reads it as the LF it becomes), ASCII
/// letters, and ASCII lower-casing.
inline bool is_html_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

/// White space as C's isspace() takes it in the "C" locale: HTML's five and
/// the vertical tab. The MT5 reader's class attribute and the row scanner's
/// colspan are read between such blanks (the row scanner reproduces regular
/// expressions, whose \s takes the vertical tab too); HTML's tokenizer does
/// not, so the walks and the page shape use is_html_space.
inline bool is_ascii_blank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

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
  /// and th start tag (ASCII case ignored), its colspan as the table reader
  /// reads it (ASCII digits only, else 1; capped at 1000).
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
