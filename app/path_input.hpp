// The two text rules of the window: the report-path list parser and the
// rule that gives the output name its ".csv" suffix.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallyfold::app {

/// The existing paths named in the report box's text, normalised, in input
/// order. Separators: line breaks, ",", "|" and ";".
std::vector<std::string> _parse_paths(std::string_view text);

/// The normalised output path with the ".csv" suffix. An empty final
/// component (a bare root) throws std::invalid_argument.
std::string _ensure_csv_ext(std::string_view path);

}  // namespace tallyfold::app
