// Placing the merged block into a page, step by step: the marker way, the
// "after the history table" way over a libxml2 tree and the end-of-body way.
// placement.cc puts them together in _inject_block_non_destructive
// (declared at the end).
#pragma once

#include <libxml/HTMLparser.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyfold::engine {

struct XmlDocDeleter {
  void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocDeleter>;

/// Parses UTF-8 text with libxml2's lenient HTML parser: no doctype added
/// (html and body elements are, where the page lacks them), no network,
/// encoding hints of the page ignored. nullptr when libxml2 gives up or stops before the end of the
/// text (its nesting depth limit), since the tree would then miss the rest.
XmlDocument parse_html_utf8(std::string_view text);

/// The table elements of `doc` that may hold the trade history, best first.
/// A table's header cells are the th/td elements of its first thead (at any
/// depth), else of its first tr; each cell's text is its text pieces trimmed
/// and joined with nothing between them, lower-cased. Score = cells whose
/// text is one of the 20 history labels + min(tr elements inside / 100, 3);
/// tables scoring above 0 qualify, ordered by score, then rows, then
/// document order. Linear in the size of the tree.
std::vector<xmlNode*> _find_history_table_soup_candidates(xmlDoc* doc);

/// `base` with every marked region (a MERGED_TABLE_START comment up to the
/// first MERGED_TABLE_END comment after it, ASCII case ignored, any run of
/// the program's 29 white-space characters allowed around the word inside
/// the comments) replaced by the block between the engine's own markers,
/// the block taken literally; std::nullopt when there is no marked region.
std::optional<std::string> replace_marked_regions(std::string_view base, std::string_view block);

/// `base` parsed and serialised again with the block, as written, right
/// after the best history table; std::nullopt when no table qualifies or
/// anything fails.
std::optional<std::string> insert_after_history_table(std::string_view base, std::string_view block);

/// The block right before the last "</body>" (ASCII case ignored), else LF
/// and the block at the end.
std::string insert_before_body_end(std::string_view base, std::string_view block);

/// The page with the block placed in it, and the way it was placed.
std::pair<std::string, std::string> _inject_block_non_destructive(std::string_view base,
                                                                  std::string_view block);

}  // namespace tallyfold::engine
