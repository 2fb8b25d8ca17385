// Values read from a report's texts, shared by every reader: numbers
// (parse_number: group separators and blanks between digits removed),
// timestamps in the terminals' forms (_parse_dt) and the figures printed as
// a number and a percentage (parse_printed_pair).
#pragma once

#include <optional>
#include <string_view>

#include "engine/history_table.hpp"
#include "engine/report_info.hpp"

namespace tallyfold::engine {

/// A timestamp from a text cell in one of the accepted forms, else missing.
Cell _parse_dt(const Cell& cell);

/// The number in a cell's text after removing "," U+00A0 and blanks between
/// two digits; std::nullopt when it doesn't read as a decimal number.
std::optional<double> parse_number(std::string_view text);

/// A figure the terminals print as two numbers, one a percentage:
/// "433228.00 (19.82%)" gives {433228, 19.82}, "19.82% (433228.00)" gives
/// {19.82, 433228}; each number read as parse_number() reads it.
/// std::nullopt for any other text.
std::optional<PrintedPair> parse_printed_pair(std::string_view text);

/// True when `text` is written as a number (parse_number's rule) too large
/// for a double ("1e309", "-2e400"): parse_number gives std::nullopt for it,
/// and the readers refuse it rather than read it as missing.
bool number_beyond_range(std::string_view text);

}  // namespace tallyfold::engine
