// The built-in page of the standalone merged report: its markup, styles
// for screen and print and its markers around the block.
#pragma once

#include <string>
#include <string_view>

namespace tallyfold::engine {

/// The opening of every page of the engine's own, up to its styles: HTML5
/// in Japanese, UTF-8, a policy that lets no script run and nothing load
/// (inline styles only), the viewport and `title` (escaped).
std::string page_opening(std::string_view title);

/// A standalone page that holds only `block`: UTF-8, its own styles for
/// screen and print (A4 landscape), no script, nothing external.
std::string build_standalone_page(std::string_view block);

}  // namespace tallyfold::engine
