// The plain road through a page: a page written as the terminals write
// their reports (tables of rows of cells, a few text-level tags, comments,
// a style sheet) is walked straight from its markup, with the events an
// HTML5 parse of it would give (html_tree.hpp), without building a parse
// tree. Building gumbo's tree is nearly all the time a report takes to read;
// this walk is a linear scan with a stack of the open elements.
//
// The walk follows the HTML5 tree-building rules for what it accepts: the
// table, tbody/thead/tfoot, tr, td and th elements (the implied tbody and
// tr included, cells and rows closed by what closes them), character
// references, CR LF, and text-level elements closed in order. Anything whose
// outcome depends on more of those rules (text or tags that a table would
// move out of itself, misnested end tags, elements outside the list below,
// scripts) makes the page not plain: the walk then reports nothing, and the
// caller parses the page.
#pragma once

#include <string_view>

#include "engine/html_tree.hpp"

namespace tallyfold::engine::html {

/// Walks `page` (UTF-8) when it is plain, giving `visitor` the events an
/// HTML5 parse would give for the table elements (Tag other than `other`)
/// and the text inside cells; other elements and text outside every cell
/// are not reported. Returns false, having called `visitor` for nothing,
/// when the page is not plain (see the top of this file) or is not valid
/// UTF-8, holds a NUL or a private-use character of plane 15 (the HTML5
/// parse of such a page changes characters).
///
/// Plain elements: html head body title meta link style table thead tbody
/// tfoot tr td th div center span br img hr and the formatting elements b i
/// u s em strong font small big tt strike code. Plain character references:
/// &nbsp; &amp; &lt; &gt; &quot; and numeric ones with a semicolon naming a
/// character that stays as it is (printable ASCII, or U+00A0 and above but
/// not a surrogate, a noncharacter or plane 15).
bool walk_plain(std::string_view page, TreeVisitor& visitor);

/// Walks the HTML5 parse of `page` (UTF-8); `shape` is the page's scan. A
/// plain page is walked from its markup (walk_plain), any other is parsed
/// with gumbo and its tree walked (walk_html5_parser). False when the
/// attempt can't be made: html5_takes() refuses the page.
bool walk_html5(std::string_view page, const PageShape& shape, TreeVisitor& visitor);

}  // namespace tallyfold::engine::html
