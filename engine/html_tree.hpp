// One small interface over the two HTML parsers the table reader uses:
// gumbo (the HTML5 parsing algorithm) and libxml2's lenient HTML parser.
// A parse is walked once, in document order, as a stream of events; the
// walk keeps its own stack (no recursion per level) and every parser tree is
// freed on every way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/page_shape.hpp"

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

/// The largest page, in bytes of UTF-8, that both parsers accept (their
/// lengths are C ints).
inline constexpr std::size_t kMaxPageBytes = 2147483646;

/// Nesting the HTML5 parser is trusted with: gumbo's time grows with depth
/// times size and it frees its tree recursively.
inline constexpr std::size_t kMaxHtml5Depth = 1000;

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
