// One small interface over the two HTML parsers the table reader uses:
// gumbo (the HTML5 parsing algorithm) and libxml2's lenient HTML parser.
// A parse is walked once, in document order, as a stream of events; the
// walk keeps its own stack (no recursion per level) and every parser tree is
// freed on every way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallyfold::engine::html {

/// The elements the table reader tells apart; every other element is
/// `other`.
enum class Tag : std::uint8_t { other, table, thead, tbody, tfoot, tr, td, th };

/// Receives one parse in document order. `enter` and `leave` come in
/// matching pairs; `text` is the decoded text of one text node (script and
/// style contents and comments are never passed on). The colspan and rowspan
/// values are given for td and th only, empty when the attribute is absent.
/// The parsers' walks report every element and text; the plain walk
/// (plain_html.hpp) only the table elements and the text inside cells, so a
/// visitor reads `other` elements only as standing between a table element
/// and what it holds (which an HTML5 parse never puts between a row and its
/// cells), and text only inside cells.
class TreeVisitor {
 public:
  virtual void enter(Tag tag, std::string_view colspan, std::string_view rowspan) = 0;
  virtual void leave(Tag tag) = 0;
  virtual void text(std::string_view text) = 0;

 protected:
  ~TreeVisitor() = default;
};

/// The HTML tokenizer's character classes, shared by the scans of markup:
/// white space (CR included: the parse reads it as the LF it becomes), ASCII
/// letters, and ASCII lower-casing.
inline bool is_html_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline bool is_ascii_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

/// The largest page, in bytes of UTF-8, that both parsers accept (their
/// lengths are C ints).
inline constexpr std::size_t kMaxPageBytes = 2147483646;

/// Nesting the HTML5 parser is trusted with: gumbo's time grows with depth
/// times size and it frees its tree recursively.
inline constexpr std::size_t kMaxHtml5Depth = 1000;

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

/// Whether the HTML5 parse is tried at all on `page`, whose scan is
/// `shape`: it nests at most kMaxHtml5Depth deep, its tags hold at most the
/// attribute pairs attribute_pair_limit() allows, and it is not too large
/// for the parser.
bool html5_takes(std::string_view page, const PageShape& shape) noexcept;

/// The HTML5 parse of `page` (UTF-8) walked with gumbo's tree, plain page or
/// not (walk_html5() in plain_html.hpp walks a plain page from its markup
/// instead); `shape` is the page's scan. False when html5_takes() refuses
/// the page or gumbo gives no document.
bool walk_html5_parser(std::string_view page, const PageShape& shape, TreeVisitor& visitor);

/// Parses `page` (UTF-8) with libxml2's lenient HTML parser and walks the
/// tree; `shape` is the page's scan. False when the parser returns no
/// document, or when the page's tags hold more attribute pairs that
/// libxml2 compares (PageShape::named_attribute_pairs) than
/// attribute_pair_limit() allows, or it is too large for the parser.
bool walk_lenient(std::string_view page, const PageShape& shape, TreeVisitor& visitor);

}  // namespace tallyfold::engine::html
