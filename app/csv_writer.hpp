// The merged CSV file: UTF-8 with a byte-order mark, the HEADERS record, one
// record per trade row. Fields are separated by commas, every record ends
// with CR LF, and a field is quoted only when it holds a comma, a double
// quote, a CR or an LF (a double quote inside is doubled).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/trade_rows.hpp"

namespace tallyfold::app {

/// Appends one field in the file's syntax (quoted only when needed).
void append_csv_field(std::string& out, std::string_view value);

/// Creates or truncates `path` and writes the whole file; folders are not
/// created. Throws engine::FileError with the path and the system's reason;
/// the file is closed on every way out.
void _write_csv_utf8_sig(const std::string& path, const engine::TradeRows& rows);

}  // namespace tallyfold::app
