// An Open XML workbook written sheet by sheet, row by row, through
// libxlsxwriter in its constant-memory mode: each sheet's rows go to a
// temporary file as they come, so memory stays that of one row whatever the
// sheet holds. Every cell is typed (a text is always a text cell, never a
// formula, whatever it starts with); each sheet's heading row is frozen
// and filtered, its columns as wide as their texts. A sheet longer than a
// spreadsheet holds goes on in a sheet of its own ("取引 (2)", ...) under
// the same headings.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/history_table.hpp"

namespace tallyfold::engine {

/// One cell of a workbook row: its value and how it is shown.
struct XlsxCell {
  enum class Kind {
    empty,   ///< no value (a missing figure)
    text,    ///< a text cell
    number,  ///< a number, shown by `style`
    time,    ///< a date-time in the 1900 date system, "yyyy/mm/dd hh:mm:ss"
  };
  enum class Style {
    plain,    ///< a text, or a number in Excel's general form
    money,    ///< "#,##0.00", negatives red
    size,     ///< "0.00"
    price,    ///< `digits` decimals with grouping
    count,    ///< a whole number with grouping
    whole,    ///< a whole number without grouping (tickets, years)
    percent,  ///< a share shown in percent, "0.00%" (0.125 is "12.50%")
    ratio,    ///< "0.00" (profit factor, recovery factor)
    heading,  ///< a bold text (a table's heading or title inside a sheet)
  };
  Kind kind = Kind::empty;
  Style style = Style::plain;
  int digits = 2;         ///< price: the decimals shown, 0 to 10
  std::string_view text;  ///< text: UTF-8, valid while the row is written
  double number = 0.0;    ///< number
  Timestamp time;         ///< time

  static XlsxCell of_text(std::string_view text, Style style = Style::plain) {
    XlsxCell c;
    c.kind = Kind::text;
    c.style = style;
    c.text = text;
    return c;
  }
  static XlsxCell of_number(double number, Style style, int digits = 2) {
    XlsxCell c;
    c.kind = Kind::number;
    c.style = style;
    c.number = number;
    c.digits = digits;
    return c;
  }
  static XlsxCell of_time(const Timestamp& time) {
    XlsxCell c;
    c.kind = Kind::time;
    c.time = time;
    return c;
  }
};

/// One sheet: its name, its heading row (frozen, and filtered down to the
/// first empty row) and the source of its rows.
struct XlsxSheet {
  std::string name;                   ///< at most 31 characters, unique
  std::vector<std::string> headings;  ///< the first row
  /// Fills `row` (given empty) with the next row and returns true; false
  /// when there are no more. An empty row is left blank and ends the
  /// filtered range. May throw: nothing is written then.
  std::function<bool(std::vector<XlsxCell>& row)> next;
};

/// The most rows a sheet holds below its heading row.
inline constexpr std::size_t kXlsxSheetRows = 1'048'575;

/// What write_xlsx() wrote.
struct XlsxWritten {
  /// Every sheet written, in order, with its rows below the heading.
  std::vector<std::pair<std::string, std::size_t>> sheets;
  /// The names of the sheets that went on in further ones ("取引" when
  /// 「取引 (2)」 follows).
  std::vector<std::string> continued;
};

/// Writes the workbook of `sheets` at `path` (a new file, created or
/// truncated; the caller's safe write gives a temporary path), each sheet
/// holding at most `sheet_rows` rows below its heading before it goes on in
/// "NAME (2)", "NAME (3)", .... Texts that are not valid UTF-8 have their
/// bad bytes replaced by U+FFFD; a text longer than a cell holds (32,767
/// characters) is cut there. Temporary files go to `tmpdir` (empty: the
/// system's). Throws FileError("cannot write", path, reason) when the
/// library fails; what a sheet's source throws passes on, nothing written.
XlsxWritten write_xlsx(const std::string& path, const std::vector<XlsxSheet>& sheets,
                       std::size_t sheet_rows = kXlsxSheetRows, const std::string& tmpdir = {});

}  // namespace tallyfold::engine
