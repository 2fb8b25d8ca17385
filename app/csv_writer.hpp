// The merged CSV file: UTF-8 with a byte-order mark, the HEADERS record, one
// record per trade row. Fields are separated by commas, every record ends
// with CR LF, and a field is quoted only when it holds a comma, a double
// quote, a CR or an LF (a double quote inside is doubled). A field that a
// spreadsheet would take for a formula (its text starts with "=", "+", "-",
// "@", a tab or a CR and does not read as a number by the engine's rule,
// engine::parse_number) is written after an apostrophe, so that it is shown
// as the text it is; numbers such as "-12.50" keep their text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/trade_rows.hpp"

namespace tallyfold::app {

/// The most rows an Excel sheet shows, the heading's row included.
inline constexpr std::size_t kExcelSheetRows = 1'048'576;

/// True when a file of `rows` trade lines and its heading holds more records
/// than an Excel sheet shows: Excel would leave the last lines out.
constexpr bool beyond_excel_sheet(std::size_t rows) noexcept { return rows >= kExcelSheetRows; }

/// Appends one field in the file's syntax (quoted only when needed).
void append_csv_field(std::string& out, std::string_view value);

/// Writes the whole file and puts it in the place of `path` in one step
/// (engine::write_file_pieces): a failed or interrupted export leaves an
/// older file there as it was. Folders are not created. Throws
/// engine::FileError with the path and the system's reason.
void _write_csv_utf8_sig(const std::string& path, const engine::TradeRows& rows);

/// What write_csv_export() wrote: the number of trade lines, and the
/// account statements among the reports (as read_export_rows() names them).
struct CsvExport {
  std::size_t rows = 0;
  std::vector<std::string> statements;
};

/// The CSV export in one pass: the file _write_csv_utf8_sig() writes for
/// read_export_rows(reports), byte for byte, written while the reports are
/// read, a few at a time on the machine's cores (engine::InOrderJobs), so
/// that memory stays that of a few reports (and 1 MB of records, read
/// before the output is touched). A report that can't be read fails the
/// export with its FileError (the first such report in order) and the file
/// at `path` stays as it was.
CsvExport write_csv_export(const std::string& path, const std::vector<std::string>& reports);

}  // namespace tallyfold::app
