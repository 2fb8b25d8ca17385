// The built-in page of the standalone merged report: its markup, styles
// for screen and print and its markers around the block.
#pragma once

#include <string>
#include <string_view>

namespace tallyfold::engine {

/// A standalone page that holds only `block`: UTF-8, its own styles for
/// screen and print (A4 landscape), no script, nothing external.
std::string build_standalone_page(std::string_view block);

}  // namespace tallyfold::engine
