// Values written as text: timestamps, numbers and counts, in every form the
// program writes them (the merged-report block, the normalised tickets, the
// command line's table, the window's messages).
#pragma once

#include <cstddef>
#include <string>

#include "engine/history_table.hpp"

namespace tallyfold::engine {

/// "%Y-%m-%d %H:%M": four-digit year, two-digit month, day, hour, minute
/// (the merged-report block).
std::string format_timestamp_minutes(const Timestamp& ts);

/// "%Y-%m-%d %H:%M:%S": as format_timestamp_minutes, then two-digit seconds.
std::string format_timestamp_seconds(const Timestamp& ts);

/// The shortest decimal text that reads back as exactly `value`
/// (std::to_chars without a precision: 1.5 -> "1.5", 1e+21 -> "1e+21").
std::string format_shortest(double value);

/// Two decimals with "," between groups of three integer digits; the exact
/// stored value is rounded, a halfway case to even (1234.5 -> "1,234.50",
/// -0.125 -> "-0.12"). A negative value keeps its minus even when it rounds
/// to zero ("-0.00"); negative zero itself is "0.00". NaN and infinities
/// read "nan", "inf", "-inf".
std::string format_money(double value);

/// Whole number with "," between groups of three digits ("12,345").
std::string format_count(std::size_t value);

}  // namespace tallyfold::engine
